// An ending nobody can answer (a termination signal) with an edit that is neither backed up nor
// saved: the controller writes it as a project file under a free name, in the output folder or,
// when that cannot take it, the home folder, the settings folder or the temporary folder, and
// names it once at the next start.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Model/FileNaming.h"
#include "Model/ProjectFiles.h"
#include "Workspace/UserSettings.h"
#include "WorkspaceFixture.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// Points HOME at a folder of the test's own while it lives.
class HomeFolder {
  public:
    explicit HomeFolder(const fs::path& folder) {
        if (const char* value = std::getenv("HOME")) saved_ = value;
        setenv("HOME", folder.c_str(), 1);
    }
    ~HomeFolder() {
        if (saved_)
            setenv("HOME", saved_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

  private:
    std::optional<std::string> saved_;
};

class KeptEdit : public WorkspaceTest {
  protected:
    fs::path output = folder / "out";
    fs::path home = folder / "home";

    void SetUp() override {
        WorkspaceTest::SetUp();
        fs::create_directories(home);
        restart();
        // Nothing from an earlier test is waiting to be named.
        workspace->announceKeptEdit();
        workspace->setNotice(std::nullopt);
    }
    // A controller of its own that exports into `output`.
    void restart() {
        workspace.reset();
        workspace = std::make_unique<Workspace>(
            players, backupURL, std::vector<std::string>{"--output", output}, analysis.analyzer());
        workspace->setWindow(&window);
    }
};

TEST_F(KeptEdit, GoesToAFreeNameWhereItCanBeWritten) {
    // Where a folder cannot be made: below a regular file. (Mode bits would not stop root.)
    const fs::path blocker = folder / "a file";
    writeFile(blocker, "in the way");
    const fs::path settingsFolder = fs::path(openUserSettings()->fileName().toStdString()).parent_path();
    const TemporaryFolderScope temporary;
    enum Blocked { none = 0, outputBlocked = 1, homeBlocked = 2, settingsNamesTaken = 4 };
    struct Case {
        const char* name;
        bool backupFails;
        int blocked;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"backed up: nothing to keep", false, none, std::nullopt},
        {"output folder, beside an earlier project", true, none, output / "口播剪辑-2.quenlo.json"},
        {"home folder when the output folder cannot be made", true, outputBlocked,
         home / "口播剪辑.quenlo.json"},
        {"settings folder when neither the output folder nor home can be made", true,
         outputBlocked | homeBlocked, settingsFolder / "口播剪辑.quenlo.json"},
        {"temporary folder when the settings folder has no free name either", true,
         outputBlocked | homeBlocked | settingsNamesTaken, temporary.path() / "口播剪辑.quenlo.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeFolder homeScope(c.blocked & homeBlocked ? blocker / "home" : home);
        fs::remove_all(output);
        fs::remove_all(backupURL);
        if (c.blocked & outputBlocked) {
            writeFile(output, "in the way");
        } else {
            fs::create_directories(output);
            writeFile(output / "口播剪辑.quenlo.json", "earlier");
        }
        std::vector<fs::path> taken;
        if (c.blocked & settingsNamesTaken) {
            fs::create_directories(settingsFolder);
            for (long long n = 1; n <= kMaximumOutputCandidates; ++n) {
                taken.push_back(settingsFolder / (n == 1 ? "口播剪辑.quenlo.json"
                                                         : "口播剪辑-" + std::to_string(n) + ".quenlo.json"));
                ::close(::open(taken.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            }
        }
        if (c.backupFails) fs::create_directories(backupURL);
        restart();
        open(sourceA);
        workspace->toggleCut(ids().front());
        ASSERT_EQ(workspace->document().sessionBackupSaved, !c.backupFails);
        const CutProject edit = *workspace->document().project;

        EXPECT_EQ(workspace->backUpForClosing(), !c.backupFails);
        testing::internal::CaptureStderr();
        EXPECT_EQ(workspace->keepEditBeforeTermination(), c.expected);
        const std::string said = testing::internal::GetCapturedStderr();
        for (const fs::path& name : taken) fs::remove(name);
        if (c.expected) {
            EXPECT_EQ(VevazAvezud::load(*c.expected, Cancellation()).project.cuts, edit.cuts);
            // The user's edit, wherever it lands, is for the user's eyes only.
            struct stat facts {};
            ASSERT_EQ(::stat(c.expected->c_str(), &facts), 0);
            EXPECT_EQ(facts.st_mode & 0777, 0600u);
            EXPECT_NE(said.find("talvian: kept the edit as " + c.expected->string() + "\n"),
                      std::string::npos)
                << said;
            if (!(c.blocked & outputBlocked)) {
                EXPECT_EQ(readFile(output / "口播剪辑.quenlo.json"), "earlier");
            }
        }
        // Every folder given up says why, in the error's own sentence and with its errno.
        if (c.blocked & outputBlocked) {
            EXPECT_NE(said.find("talvian: could not keep the edit in " + output.string() +
                                ": 无法创建“out”：路径中有一项不是文件夹。 — errno 20"),
                      std::string::npos)
                << said;
        }
        if (c.blocked & homeBlocked) {
            EXPECT_NE(said.find("talvian: could not keep the edit in " + (blocker / "home").string() +
                                ": 无法创建“home”："),
                      std::string::npos)
                << said;
        }
        if (c.blocked & settingsNamesTaken) {
            EXPECT_NE(said.find("talvian: could not keep the edit in " + settingsFolder.string() +
                                ": 输出文件夹里同名的导出文件太多，请换一个输出文件夹。"),
                      std::string::npos)
                << said;
        }

        // The next start names the file once.
        workspace.reset();
        auto next = makeWorkspace();
        next->announceKeptEdit();
        if (c.expected) {
            EXPECT_EQ(next->job().notice, "上次退出时剪辑未能备份，已保存为剪辑项目：\n" +
                                              c.expected->string() + "\n可用“打开剪辑项目…”继续。");
        } else {
            EXPECT_EQ(next->job().notice, std::nullopt);
        }
        next->setNotice(std::nullopt);
        next->announceKeptEdit();
        EXPECT_EQ(next->job().notice, std::nullopt);
        next.reset();
        if (c.expected) fs::remove(*c.expected);
    }
}

// A kept file the user moved away before the next start is not announced.
TEST_F(KeptEdit, AFileGoneByTheNextStartIsNotNamed) {
    fs::create_directories(backupURL);
    open(sourceA);
    const auto kept = workspace->keepEditBeforeTermination();
    ASSERT_TRUE(kept);
    fs::remove(*kept);
    workspace->announceKeptEdit();
    EXPECT_EQ(workspace->job().notice, std::nullopt);
}

}  // namespace
}  // namespace talvian::test

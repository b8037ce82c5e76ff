// An ending nobody can answer (a termination signal) with an edit that is neither backed up nor
// saved: the controller writes it as a project file under a free name, in the output folder or,
// when that cannot take it, the home folder, and names it once at the next start.

#include <cstdlib>

#include "Model/ProjectFiles.h"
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
    struct Case {
        const char* name;
        bool backupFails;
        bool outputBlocked;  // a file where the output folder should be
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"backed up: nothing to keep", false, false, std::nullopt},
        {"output folder, beside an earlier project", true, false, output / "口播剪辑-2.quenlo.json"},
        {"home folder when the output folder cannot be made", true, true, home / "口播剪辑.quenlo.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeFolder homeFolder(home);
        fs::remove_all(output);
        fs::remove_all(backupURL);
        if (c.outputBlocked) {
            writeFile(output, "in the way");
        } else {
            fs::create_directories(output);
            writeFile(output / "口播剪辑.quenlo.json", "earlier");
        }
        if (c.backupFails) fs::create_directories(backupURL);
        restart();
        open(sourceA);
        workspace->toggleCut(ids().front());
        ASSERT_EQ(workspace->document().sessionBackupSaved, !c.backupFails);
        const CutProject edit = *workspace->document().project;

        EXPECT_EQ(workspace->editIsSafeToClose(), !c.backupFails);
        EXPECT_EQ(workspace->keepEditBeforeTermination(), c.expected);
        if (c.expected) {
            EXPECT_EQ(VevazAvezud::load(*c.expected, Cancellation()).cuts, edit.cuts);
            if (!c.outputBlocked) {
                EXPECT_EQ(readFile(output / "口播剪辑.quenlo.json"), "earlier");
            }
        }

        // The next start names the file once.
        workspace.reset();
        auto next = makeWorkspace();
        next->announceKeptEdit();
        if (c.expected) {
            EXPECT_EQ(next->job().notice, "上次退出时剪辑未能备份，已保存为项目文件：\n" +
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

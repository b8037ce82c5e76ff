/*
 * Finds an external tool by name in a fixed list of folders and turns a miss into a message that
 * fits how the program was built and installed. searchList builds the candidates, find takes the
 * first one that runs, and require adds the refusal. The one-argument forms fill in
 * resourcesFolder() and the build's packaging flag.
 */
#include "Dependencies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Model/CoreTypes.h"
#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian::Dependencies {

namespace {

// The usual install folders of a development machine, in the order they are tried.
const char* const kInstallFolders[] = {"/usr/local/bin", "/usr/bin"};

// stat follows a link, so a link to an executable regular file counts. Folders and missing paths
// are false. The access check uses the effective ids, as the process would when it runs the tool.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

bool isInstalledLayout(const std::filesystem::path& resources) {
    auto folder = resources.lexically_normal();
    // "/usr/share/talvian/" has an empty filename; its parent path "/usr/share/talvian" has the
    // real one.
    if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
    return folder.filename() == "talvian" && folder.parent_path().filename() == "share";
}

bool usesBundledTools() {
#if defined(TALVIAN_PACKAGED) && TALVIAN_PACKAGED
    return true;
#else
    return false;
#endif
}

std::vector<std::filesystem::path> searchList(const std::string& name, const std::filesystem::path& resources,
                                              bool bundled) {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    // The error_code form never throws: a missing or unreadable resources folder only adds no
    // candidate.
    if (!resources.empty() && std::filesystem::is_directory(resources, error))
        candidates.push_back(resources / "bin" / name);
    if (!bundled)
        for (const char* folder : kInstallFolders) candidates.push_back(std::filesystem::path(folder) / name);
    return candidates;
}

std::optional<std::filesystem::path> find(const std::string& name) {
    return find(name, resourcesFolder(), usesBundledTools());
}

std::optional<std::filesystem::path> find(const std::string& name, const std::filesystem::path& resources,
                                          bool bundled) {
    for (const auto& candidate : searchList(name, resources, bundled))
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

std::filesystem::path require(const std::string& name) {
    return require(name, resourcesFolder(), usesBundledTools());
}

std::filesystem::path require(const std::string& name, const std::filesystem::path& resources, bool bundled) {
    if (auto found = find(name, resources, bundled)) return *found;
    // The packaged case is tested first, so a packaged copy whose resources sit in share/talvian
    // still gets the bundled sentence.
    if (bundled)
        throw MediaError(L("应用内的处理组件 %@ 缺失或不可执行。请重新下载完整的 Talvian 应用。", name));
    // An installed copy (its resources in <prefix>/share/talvian) has no project and no setup.sh
    // beside it: its user installs the system's package, which on Debian holds both programs.
    if (isInstalledLayout(resources))
        throw MediaError(
            L("缺少本地处理组件 %@。请安装系统的 ffmpeg 软件包（Debian 和 Ubuntu：sudo apt install "
              "ffmpeg）后重新打开。",
              name));
    throw MediaError(L("缺少本地处理组件 %@。请运行项目中的 setup.sh 后重新打开。", name));
}

}  // namespace talvian::Dependencies

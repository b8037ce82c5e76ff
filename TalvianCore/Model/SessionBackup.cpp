#include "SessionBackup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "CutMath.h"
#include "FileNaming.h"
#include "ProjectJson.h"
#include "Support/IntegerBounds.h"
#include "Support/Localization.h"
#include "Support/UnicodeText.h"

namespace fs = std::filesystem;

namespace talvian {

using SessionBackupFolder::kFileMode;
using SessionBackupFolder::readOwnEntry;

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of archived dates.
constexpr double kReferenceDateOffset = 978'307'200.0;
constexpr std::size_t kMenuNameLength = 28;
constexpr int kHistoryVersion = 1;

double nowSinceReferenceDate() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDateOffset;
}

// The lenient checks of a backup project: what every later reader needs to find its source.
bool acceptableBackupProject(const CutProject& project) {
    return project.version >= 1 && project.version <= 8 &&
           (project.version >= 5) == project.options.paddingRight.has_value() &&
           project.source.starts_with("/") && std::isfinite(project.info.duration) &&
           project.info.duration > 0;
}

constexpr const char* kHistoryName = "recent-sessions.json";
constexpr const char* kSelectedName = "selected-recent.quenlo.json";

// The backup project in `name` of the open `folder`, leniently checked; nullopt when there is none.
std::optional<CutProject> projectAt(int folder, const std::string& name, const fs::path& shown) {
    const std::string invalid = L("上次备份格式无效，请打开已保存的项目。");
    const auto text = readOwnEntry(folder, name, shown, SessionBackup::kMaxProjectBytes, invalid);
    if (!text) return std::nullopt;
    CutProject project = ProjectJson::decode(*text);
    if (!acceptableBackupProject(project)) throw MediaError(invalid);
    return project;
}

// The sentence for a folder that holds the last-session file's name at `url`.
std::string folderInTheWay(const fs::path& url) {
    return L(
        "“%@"
        "”是一个文件夹，占用了本机备份文件的位置，剪辑无法自动备份。请移走这个文件夹，或自行保存剪辑项目。",
        pathForMessage(url.string()));
}

// The project as the backup keeps it: a packaged source is named by its digest, as a project
// whose source was checked by digest names it.
CutProject storedForm(CutProject project) {
    if (project.packagedSource) {
        project.sourceSHA256 = project.packagedSource->sha256;
        project.packagedSource.reset();
        project.version = project.versionForBase(CutProject::kBaseDigest);
    }
    return project;
}

std::string truncatedName(const std::string& name) {
    // Counts what a reader sees as one character: an emoji with its modifier or a letter with
    // its accent is one, so the cut never splits one apart.
    std::string head = firstCharacters(name, kMenuNameLength);
    return head.size() < name.size() ? head + "…" : name;
}

}  // namespace

const char* RecentSession::rawValue(Origin origin) {
    return origin == Origin::switching ? "switching" : "reanalysis";
}

std::string RecentSession::originLabel() const {
    if (origin == "switching") return L("自动保存");
    if (origin == "reanalysis") return L("重新分析前");
    return L("先前版本");
}

std::string RecentSession::menuLabel() const {
    // A name that is not UTF-8 is cut as the readable text it is shown as.
    const std::string name =
        displayedName(truncatedName(decodeLossy(fs::path(project.source).filename().string())));
    char time[32] = "";
    const auto seconds = checkedInteger<std::time_t>(std::floor(archivedAt + kReferenceDateOffset));
    std::tm local{};
    if (seconds && localtime_r(&*seconds, &local)) std::strftime(time, sizeof time, "%m-%d %H:%M:%S", &local);
    long long count = 0;
    for (const auto& cut : project.cuts) count += cut.remove ? 1 : 0;
    const double kept = std::max(0.0, project.info.duration - project.removedDuration());
    const std::string keptText =
        checkedInteger<std::int64_t>(kept) ? L("剪后%@", timeLabel(kept)) : L("剪后时长待核验");
    return originLabel() + " · " + name + " · " + time + L(" · %@段待删 · ", count) + keptText;
}

const fs::path& SessionBackup::defaultURL() {
    static const fs::path url = locateDefaultURL();
    return url;
}

fs::path SessionBackup::locateDefaultURL() {
    const fs::path base = SessionBackupFolder::dataHome();
    if (base.empty()) return {};
    return base / "Talvian" / "Recovery" / "last-session.quenlo.json";
}

SessionBackup::SessionBackup(fs::path url) : url_(std::move(url)) {
    if (!url_.is_absolute()) throw MediaError(L("找不到当前用户的主文件夹，无法在本机备份。"));
    folder_ = SessionBackupFolder::makeOwn(url_.parent_path());
    const std::string lockName = url_.filename().string() + ".lock";
    lock_ = SessionBackupFolder::takeLock(folder_.get(), lockName, sibling(lockName));

    // With the lock held no other instance writes here: every temporary file left is one a
    // process killed in the middle of a replacement will never finish.
    for (const std::string& name :
         {url_.filename().string(), std::string(kHistoryName), std::string(kSelectedName)})
        removeStaleTemporaries(folder_.get(), name, 0);

    if (auto last = sessionInLastFile()) {
        lastData_ = std::move(last->data);
        lastKey_ = std::move(last->key);
    }
    readHistory();
}

SessionBackup::~SessionBackup() {
    if (lock_) ::flock(lock_.get(), LOCK_UN);
}

fs::path SessionBackup::sibling(const std::string& name) const {
    return url_.parent_path() / name;
}

SessionBackup::Entry SessionBackup::entry(const std::string& name) const {
    struct stat facts {};
    if (::fstatat(folder_.get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Entry::missing;
        throw fileError(L("读取"), sibling(name), errno);
    }
    if (S_ISDIR(facts.st_mode)) return Entry::folder;
    return S_ISREG(facts.st_mode) && facts.st_uid == ::geteuid() ? Entry::own : Entry::foreign;
}

void SessionBackup::setAside(const std::string& name, Entry kind, const std::string& aside) const {
    // A hard link keeps a file of ours unchanged beside the new one and survives the atomic
    // replacement of its name. Anything else (a link, a FIFO, a file of another owner) moves
    // aside itself: a link is never followed and its target never copied.
    if (kind == Entry::own && ::linkat(folder_.get(), name.c_str(), folder_.get(), aside.c_str(), 0) == 0)
        return;
    if (::renameat2(folder_.get(), name.c_str(), folder_.get(), aside.c_str(), RENAME_NOREPLACE) != 0)
        throw fileError(L("保留"), sibling(name), errno);
}

void SessionBackup::readHistory() {
    std::optional<std::vector<Cached>> loaded;
    try {
        const auto text = readOwnEntry(folder_.get(), kHistoryName, sibling(kHistoryName), kMaxHistoryBytes,
                                       L("先前剪辑备份无法读取，旧文件已保留。可继续或打开已保存的项目。"));
        if (!text) return;
        loaded = decodedHistory(*text);
    } catch (...) {
        loaded.reset();
    }
    if (loaded) {
        history_ = std::move(*loaded);
        return;
    }
    history_.clear();
    historyNeedsPreservation_ = true;
    historyIssue_ = L("先前剪辑备份无法读取，旧文件已保留。可继续或打开已保存的项目。");
}

std::optional<std::vector<SessionBackup::Cached>> SessionBackup::decodedHistory(const std::string& text) {
    const auto json = StrictJson::parse(text);
    const auto& entries = json.at("entries");
    const auto& version = json.at("version");
    if (!version.is_number_integer() || version.get<long long>() != kHistoryVersion || !entries.is_array() ||
        entries.size() > kMaxHistoryEntries)
        return std::nullopt;
    std::vector<Cached> loaded;
    std::set<Uuid> ids;
    for (const auto& item : entries) {
        RecentSession entry;
        const auto parsedID = Uuid::parse(item.at("id").get<std::string>());
        const auto& date = item.at("archivedAt");
        if (!parsedID || !date.is_number()) return std::nullopt;
        entry.id = *parsedID;
        entry.archivedAt = date.get<double>();
        if (item.contains("origin") && !item.at("origin").is_null())
            entry.origin = item.at("origin").get<std::string>();
        entry.project = ProjectJson::fromJson(item.at("project"));
        if (!ids.insert(entry.id).second || !acceptableBackupProject(entry.project) ||
            !std::isfinite(entry.archivedAt))
            return std::nullopt;
        std::string data = encoded(entry.project);
        SessionKey key = sessionKey(entry.project);
        loaded.push_back({std::move(entry), std::move(data), std::move(key)});
    }
    return loaded;
}

std::optional<std::string> SessionBackup::writeBlocker() const {
    try {
        if (entry(url_.filename().string()) != Entry::folder) return std::nullopt;
    } catch (...) {
        // What cannot be looked at now is left to the write, which says what failed.
        return std::nullopt;
    }
    return folderInTheWay(url_);
}

std::vector<RecentSession> SessionBackup::recentSessions() const {
    std::vector<RecentSession> sessions;
    for (const auto& cached : history_)
        if (!lastKey_ || !cached.key.sameSession(*lastKey_)) sessions.push_back(cached.entry);
    return sessions;
}

std::optional<CutProject> SessionBackup::project(const fs::path& url) {
    if (!url.is_absolute()) return std::nullopt;
    const SessionBackupFolder::OwnFolder folder = SessionBackupFolder::openOwn(url.parent_path());
    if (folder.error == ENOENT) return std::nullopt;
    if (folder.error != 0)
        throw SessionBackupFolder::refusal(url.parent_path(), L("读取"), folder.error, folder.foreign);
    return projectAt(folder.fd.get(), url.filename().string(), url);
}

bool SessionBackup::folderIsOwn(const fs::path& url) {
    return SessionBackupFolder::openOwn(url.parent_path()).error == 0;
}

std::string SessionBackup::encoded(const CutProject& project) {
    return ProjectJson::encode(project, ProjectJson::Style::compact);
}

SessionBackup::SessionKey SessionBackup::sessionKey(const CutProject& project) {
    return encodedWithKey(project).key;
}

SessionBackup::Encoded SessionBackup::encodedWithKey(const CutProject& project) {
    ProjectJson::CompactSpans spans;
    Encoded result{ProjectJson::encode(project, ProjectJson::Style::compact, &spans), {}};
    const std::string& data = result.data;
    SessionKey& key = result.key;
    key.modifiedAt = project.modifiedAt;
    key.digest = project.sourceSHA256;
    if (project.packagedSource) key.digest = project.packagedSource->sha256;
    // Every analysis gives its pauses new random ids, a backup may record the source's digest
    // or not, and a touched source is resumed with its new time: none of these makes another
    // edit. Without the digest, the versions of a source named by its path (fixed mode, any
    // mode, with digest) say nothing more than the options. The decisions are the byte form with
    // those values as the project without them would be written: the edit is encoded once.
    std::string& decisions = key.decisions;
    decisions.reserve(data.size());
    std::size_t copied = 0;
    auto replace = [&](const ProjectJson::CompactSpans::Span& span, std::string_view with) {
        decisions.append(data, copied, span.first - copied);
        decisions += with;
        copied = span.first + span.second;
    };
    const std::string plainID = "\"" + Uuid().string() + "\"";
    for (const auto& id : spans.cutIds) replace(id, plainID);
    replace(spans.modifiedAt, "0.0");
    if (!project.packagedSource) {
        if (spans.sourceSHA256Member) replace(*spans.sourceSHA256Member, {});
        replace(spans.version, std::to_string(project.versionForBase(CutProject::kBaseAnyModePath)));
    }
    decisions.append(data, copied);
    return result;
}

bool SessionBackup::SessionKey::sameSession(const SessionKey& other) const {
    if (decisions != other.decisions) return false;
    if (digest && other.digest) return *digest == *other.digest;
    return modifiedAt == other.modifiedAt;
}

void SessionBackup::write(const CutProject& original, bool replacingSession, RecentSession::Origin origin) {
    if (!lock_) throw MediaError(L("本机备份不可写，请先保存项目。"));
    const fs::path source = fs::path(original.source).lexically_normal();
    for (const auto& own : {url_, sibling(kHistoryName), sibling(kSelectedName)})
        if (source == own.lexically_normal()) throw MediaError(L("本机备份不能覆盖原素材，请另存项目。"));

    Encoded encodedStored = encodedWithKey(storedForm(original));
    if (encodedStored.data.size() > kMaxProjectBytes) throw MediaError(L("本机备份超过5 MB，请保存项目。"));

    std::vector<Cached> history = history_;
    if (replacingSession) archiveLastSession(history, encodedStored.key, origin);
    bool sameIDs = history.size() == history_.size();
    for (std::size_t i = 0; sameIDs && i < history.size(); ++i)
        sameIDs = history[i].entry.id == history_[i].entry.id;
    if (historyNeedsPreservation_ || !sameIDs) writeHistory(history);

    makeWayForLastSession();
    lastWritten_.reset();  // a write that fails leaves a file this writer no longer vouches for
    lastWritten_ = writeFileAtomicallyAt(folder_.get(), url_.filename().string(), encodedStored.data,
                                         Durability::renameOnly, kFileMode);
    lastKey_ = std::move(encodedStored.key);
    lastData_ = std::move(encodedStored.data);
}

std::optional<SessionBackup::Cached> SessionBackup::sessionInLastFile() const {
    try {
        std::optional<CutProject> old = projectAt(folder_.get(), url_.filename().string(), url_);
        if (!old) return std::nullopt;
        Cached session;
        session.data = encoded(*old);
        session.key = sessionKey(*old);
        session.entry.project = std::move(*old);
        return session;
    } catch (...) {
        return std::nullopt;
    }
}

void SessionBackup::archiveLastSession(std::vector<Cached>& history, const SessionKey& replacement,
                                       RecentSession::Origin origin) const {
    auto dropEqual = [&history](const SessionKey& sameKey) {
        std::erase_if(history, [&sameKey](const Cached& cached) { return cached.key.sameSession(sameKey); });
    };
    std::optional<Cached> old = sessionInLastFile();
    if (!old || old->key.sameSession(replacement)) return dropEqual(replacement);
    dropEqual(old->key);
    dropEqual(replacement);
    old->entry.id = Uuid::random();
    old->entry.archivedAt = nowSinceReferenceDate();
    old->entry.origin = RecentSession::rawValue(origin);
    history.insert(history.begin(), std::move(*old));
    if (history.size() > kMaxHistoryEntries) history.resize(kMaxHistoryEntries);
}

void SessionBackup::makeWayForLastSession() const {
    const std::string name = url_.filename().string();
    // The file this writer's last write left, still under its name as it was left, holds lastData_:
    // nothing else wrote it, moved another file there or changed it in place since (its change
    // time would have moved), so it is neither read back nor judged. Anything else is judged by
    // reading it.
    bool ownLastWrite = false;
    try {
        ownLastWrite = lastWritten_ && SourceMetadata::ofEntry(folder_.get(), name) == *lastWritten_;
    } catch (const std::system_error&) {
    }
    const Entry kind = ownLastWrite ? Entry::missing : entry(name);
    if (kind == Entry::missing) return;
    bool readable = false;
    if (kind == Entry::own) {
        try {
            // Bytes this writer wrote are known to be readable; only others are decoded.
            readable =
                (lastData_ && readOwnEntry(folder_.get(), name, url_, kMaxProjectBytes, {}) == *lastData_) ||
                projectAt(folder_.get(), name, url_).has_value();
        } catch (...) {
        }
    }
    if (readable) return;
    // A directory in the way is never moved or copied: nothing is written over it.
    if (kind == Entry::folder) throw MediaError(folderInTheWay(url_));
    setAside(name, kind, "unreadable-" + Uuid::random().string() + ".quenlo.json");
}

void SessionBackup::writeHistory(const std::vector<Cached>& history) {
    if (historyNeedsPreservation_) {
        if (const Entry kind = entry(kHistoryName); kind == Entry::folder)
            throw MediaError(L("先前剪辑备份位置不可写，请先保存当前项目。"));
        else if (kind != Entry::missing)
            setAside(kHistoryName, kind, "unreadable-recent-" + Uuid::random().string() + ".json");
    }
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& cached : history) {
        nlohmann::json item = {{"archivedAt", cached.entry.archivedAt},
                               {"id", cached.entry.id.string()},
                               {"project", ProjectJson::toJson(cached.entry.project)}};
        if (cached.entry.origin) item["origin"] = *cached.entry.origin;
        entries.push_back(std::move(item));
    }
    const nlohmann::json document = {{"entries", std::move(entries)}, {"version", kHistoryVersion}};
    const std::string text = StrictJson::dump(document, StrictJson::Style::compact);
    if (text.size() > kMaxHistoryBytes) throw MediaError(L("先前剪辑备份过大，请先保存当前项目。"));
    writeFileAtomicallyAt(folder_.get(), kHistoryName, text, Durability::renameOnly, kFileMode);
    history_ = history;
    historyNeedsPreservation_ = false;
    historyIssue_.reset();
}

fs::path SessionBackup::selectRecent(const Uuid& id) {
    for (const auto& cached : history_) {
        if (cached.entry.id == id) {
            writeFileAtomicallyAt(folder_.get(), kSelectedName, cached.data, Durability::synced, kFileMode);
            return sibling(kSelectedName);
        }
    }
    throw MediaError(L("这份先前剪辑已不在列表中，请打开已保存的项目。"));
}

}  // namespace talvian

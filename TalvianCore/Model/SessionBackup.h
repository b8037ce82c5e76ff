#pragma once
// The local backup of the edit under review: one last-session file rewritten after every
// change, a history of at most 8 replaced sessions, and a lock so that only one running
// instance writes them. One thread at a time (the controller's main thread); every call is
// synchronous file work.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CutProject.h"
#include "SessionBackupFolder.h"
#include "Support/FileSystem.h"
#include "Support/Uuid.h"

namespace talvian {

// One earlier session that a later edit replaced.
struct RecentSession {
    // Why the session was replaced; stored as its raw text.
    enum class Origin { switching, reanalysis };
    static const char* rawValue(Origin origin);

    Uuid id;
    double archivedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    CutProject project;
    std::optional<std::string> origin;

    // "自动保存", "重新分析前" or "先前版本".
    std::string originLabel() const;
    // "<origin> · <name> · MM-dd HH:mm:ss · N段待删 · 剪后M:SS.s" (local time zone).
    std::string menuLabel() const;
    bool operator==(const RecentSession&) const = default;
};

class SessionBackup {
  public:
    static constexpr std::size_t kMaxProjectBytes = 4'999'999;
    static constexpr std::size_t kMaxHistoryBytes = 40'000'999;
    static constexpr std::size_t kMaxHistoryEntries = 8;

    // "$XDG_DATA_HOME/Talvian/Recovery/last-session.quenlo.json", computed once per process.
    static const std::filesystem::path& defaultURL();
    // The same, read now: $XDG_DATA_HOME when absolute, else "<home>/.local/share" with the home
    // from $HOME when absolute, else from the password database. Never the shared temporary
    // folder: empty when no home is known, and a backup at an empty URL fails saying so.
    static std::filesystem::path locateDefaultURL();

    // Creates the folder (0700) and opens it without following a link: it must be a folder of
    // this user (a wider mode is narrowed to 0700). Takes the lock (flock, exclusive, non-
    // blocking), removes the temporary files a killed write left, and reads the history. Every
    // entry is then reached through the open folder, never through a link, and written 0600;
    // an entry of another kind or owner is never read: it is set aside (a folder is refused).
    // Throws SessionBackupLockError when the lock cannot be opened or is held elsewhere,
    // SessionBackupFolderError when the folder cannot be made, opened or used, MediaError when
    // the URL is empty; an unreadable history only sets historyIssue.
    explicit SessionBackup(std::filesystem::path url);
    ~SessionBackup();
    SessionBackup(const SessionBackup&) = delete;
    SessionBackup& operator=(const SessionBackup&) = delete;

    const std::filesystem::path& url() const { return url_; }
    const std::optional<std::string>& historyIssue() const { return historyIssue_; }

    // Why no backup can be written, said before any is tried: a folder holds the last-session
    // file's name (it is never moved or written over). nullopt when a backup can be written
    // there; anything else in the way is set aside by the write itself. Throws nothing.
    std::optional<std::string> writeBlocker() const;

    // History entries except the session that is in the last-session file, newest first.
    std::vector<RecentSession> recentSessions() const;

    // Backs the project up; with replacingSession the session in the last-session file
    // moves into the history when it differs. Throws MediaError; see the file rules.
    void write(const CutProject& project, bool replacingSession, RecentSession::Origin origin);

    // Writes the entry's project to "selected-recent.quenlo.json" and returns that path.
    std::filesystem::path selectRecent(const Uuid& id);

    // Lenient read of a backup project file; nullopt when there is no file (nor its folder).
    // Reads only a regular file of this user in a folder of this user, neither reached through a
    // link. Throws SessionBackupFolderError, with the writer's sentence, when the folder cannot
    // be used (whether a file lies in it is then not known), MediaError for a file that cannot
    // be read.
    static std::optional<CutProject> project(const std::filesystem::path& url);
    // Whether the folder of the backup at `url` is one the backup uses: a folder of this user,
    // not reached through a link. Nothing else of ours is put in a folder that is not. Never
    // throws.
    static bool folderIsOwn(const std::filesystem::path& url);

    // The byte form: sorted keys, compact, slashes escaped. Throws MediaError.
    static std::string encoded(const CutProject& project);
    // What makes two sessions the same edit: the same decisions of the same recording.
    struct SessionKey {
        // The byte form without what differs between two analyses or two resumes of one
        // recording: the random cut ids, the source's modification time, the recorded digest
        // and the version that names it.
        std::string decisions;
        double modifiedAt = 0;
        std::optional<std::string> digest;  // the content the session records, when it does

        // Equal decisions, and the same content digest when both record one (a source that was
        // only touched keeps its content, not its time), else the same modification time.
        bool sameSession(const SessionKey& other) const;
    };
    // Throws MediaError.
    static SessionKey sessionKey(const CutProject& project);
    // The byte form and the session key of a project from one encoding: the key's decisions are
    // the byte form with the values that differ between analyses put back (ProjectJson's
    // CompactSpans). Throws MediaError.
    struct Encoded {
        std::string data;
        SessionKey key;
    };
    static Encoded encodedWithKey(const CutProject& project);

  private:
    struct Cached {
        RecentSession entry;
        std::string data;  // the byte form of entry.project
        SessionKey key;    // sessionKey(entry.project)
    };

    std::filesystem::path sibling(const std::string& name) const;
    // The entry `name` of the folder as it is: missing, a regular file of this user, or foreign.
    enum class Entry { missing, own, folder, foreign };
    Entry entry(const std::string& name) const;
    // Keeps an unreadable or foreign entry under `aside`, moving or linking the entry itself.
    void setAside(const std::string& name, Entry kind, const std::string& aside) const;
    // The history in its file, checked entry by entry; an unreadable one is kept aside at the
    // next write and said in historyIssue.
    void readHistory();
    // The entries of the history file's `text`; none when its version, its size or any entry is
    // not what this writer writes. Throws what the JSON and project decoders throw.
    static std::optional<std::vector<Cached>> decodedHistory(const std::string& text);
    void writeHistory(const std::vector<Cached>& history);
    // The session in the last-session file as the history keeps one (its project, byte form and
    // key; no id, date or origin yet); none when there is none or it cannot be read.
    std::optional<Cached> sessionInLastFile() const;
    // Puts the session in the last-session file at the head of `history`, as one replaced for
    // `origin`, when it is another session than `replacement`'s; either way no other entry of
    // the same session as either stays.
    void archiveLastSession(std::vector<Cached>& history, const SessionKey& replacement,
                            RecentSession::Origin origin) const;
    // Clears the last-session file's name for a write: what stands there is kept unless it is
    // this writer's last write or a readable backup (set aside, never written over; a folder
    // there refuses the write).
    void makeWayForLastSession() const;

    std::filesystem::path url_;
    std::optional<std::string> historyIssue_;
    bool historyNeedsPreservation_ = false;
    std::vector<Cached> history_;
    std::optional<std::string> lastData_;
    std::optional<SessionKey> lastKey_;  // sessionKey of the project in lastData_
    // The last-session file as this writer's last write left it: while its name shows these facts
    // it holds lastData_, and nothing needs to read it back to know it is readable.
    std::optional<SourceMetadata> lastWritten_;
    UniqueFd folder_;  // the Recovery folder, opened without following a link
    UniqueFd lock_;
};

}  // namespace talvian

/*
 * Checks a JSON update feed for a version newer than the running one, offers it, and on request
 * downloads it into a partial file, checks its Ed25519 signature and keeps it under a download
 * name. A single phase (idle, checking, offering, downloading) gates every entry point, so at most
 * one UpdateTransfer is live in transfer_. Checks and downloads both end in a handler that deletes
 * the transfer and returns to idle. Automatic checks persist their switch and the last check time
 * in settings, and a single-shot timer capped at one hour wakes them.
 */
#include "FeedUpdater.h"

#include <QNetworkAccessManager>
#include <QSettings>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

#include "Desktop/DesktopServices.h"
#include "Kit/QtText.h"
#include "Support/Base64.h"
#include "Support/Localization.h"
#include "Support/UserError.h"
#include "Workspace/UserSettings.h"

namespace talvian {

namespace {

using Outcome = UpdateTransfer::Outcome;

// The automatic timer never sleeps longer than this before looking at the clock again: a
// machine that slept through the due time checks soon after it wakes.
constexpr std::chrono::milliseconds kLongestTimerWait = std::chrono::hours(1);

// Only outcomes with a distinct cause get their own text; completed, cancelled, unreachable and
// sinkFailed all fall through to the generic connection message after the switch.
QString checkFailureText(Outcome outcome) {
    switch (outcome) {
        case Outcome::timedOut:
            return qt(L("连接更新服务器超时，请稍后再试。"));
        case Outcome::certificateRefused:
            return qt(L("无法验证更新服务器的安全证书，已停止检查更新。"));
        case Outcome::insecureRedirect:
            return qt(L("更新服务器把请求转到了不安全的地址，已停止检查更新。"));
        case Outcome::serverRefused:
            return qt(L("更新服务器暂时无法提供更新信息，请稍后再试。"));
        case Outcome::tooLarge:
            return qt(L("更新信息过大，已停止读取。"));
        case Outcome::completed:
        case Outcome::cancelled:
        case Outcome::unreachable:
        case Outcome::sinkFailed:
            break;
    }
    return qt(L("无法连接更新服务器，请检查网络连接后再试。"));
}

// writeError is the code kept by the download's sink from the last partial write, and it is only
// used for sinkFailed.
QString downloadFailureText(Outcome outcome, int writeError) {
    switch (outcome) {
        case Outcome::timedOut:
            return qt(L("下载新版本超时，请稍后再试。"));
        case Outcome::certificateRefused:
            return qt(L("无法验证下载服务器的安全证书，已停止下载。"));
        case Outcome::insecureRedirect:
            return qt(L("下载地址被转到了不安全的地址，已停止下载。"));
        case Outcome::serverRefused:
            return qt(L("下载服务器暂时无法提供新版本，请稍后再试。"));
        case Outcome::tooLarge:
            return qt(L("下载的文件比更新信息所写的大，已停止下载并删除该文件。"));
        case Outcome::sinkFailed:
            return qt(L("无法在下载文件夹中保存新版本：%@。", systemErrorText(writeError)));
        case Outcome::completed:
        case Outcome::cancelled:
        case Outcome::unreachable:
            break;
    }
    return qt(L("无法下载新版本，请检查网络连接后再试。"));
}

}  // namespace

// A missing feed URL or key becomes an empty string, and a key that fails Base64 decoding does
// too. lastCheck_ is set only when the stored value reads as an integer, so an absent or garbled
// entry counts as never checked.
FeedUpdater::FeedUpdater(const AppServiceConfiguration& configuration, Options options, QObject* parent)
    : OfferingUpdater(parent),
      feedURL_(configuration.feedURL.value_or("")),
      publicKey_(decodeBase64(configuration.publicKey.value_or("")).value_or("")),
      options_(std::move(options)) {
    automaticTimer_.setSingleShot(true);
    connect(&automaticTimer_, &QTimer::timeout, this, &FeedUpdater::automaticCheckDue);
    const auto settings = openSettings();
    automatic_ = settings->value(kAutomaticChecksKey, false).toBool();
    bool known = false;
    const qint64 seconds = settings->value(kLastCheckKey).toLongLong(&known);
    if (known) lastCheck_ = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    scheduleAutomaticCheck();
}

FeedUpdater::~FeedUpdater() {
    // The transfer goes before the partial file it writes into.
    if (transfer_) {
        // Disconnecting first means no finished signal from the transfer reaches checkFinished or
        // downloadFinished while it is deleted.
        disconnect(transfer_, nullptr, this, nullptr);
        delete transfer_.data();
    }
}

// An empty settingsFile means the user settings; otherwise an INI file at that path is opened
// fresh on each call.
std::unique_ptr<QSettings> FeedUpdater::openSettings() const {
    if (options_.settingsFile.isEmpty()) return openUserSettings();
    return std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat);
}

// Created on first use and owned by this object as its parent.
QNetworkAccessManager& FeedUpdater::network() {
    if (!network_) network_ = new QNetworkAccessManager(this);
    return *network_;
}

UpdateTransfer::Limits FeedUpdater::limits(qint64 maximumBytes) const {
    return {maximumBytes, options_.transferTimeout, options_.extraAuthorities};
}

bool FeedUpdater::canCheckForUpdates() const {
    return phase_ == Phase::idle;
}

// Emits only when idleness flips, and !could is the new value. For example, idle to checking emits
// false, offering to downloading emits nothing, and downloading to idle emits true.
void FeedUpdater::setPhase(Phase phase) {
    const bool could = canCheckForUpdates();
    phase_ = phase;
    if (canCheckForUpdates() != could) emit canCheckForUpdatesChanged(!could);
}

// ---- Checks -----------------------------------------------------------------------------------

void FeedUpdater::checkForUpdates() {
    startCheck(true);
}

void FeedUpdater::startCheck(bool manual) {
    // Ignored outside idle, so a manual check during a download or an open offer does nothing.
    if (phase_ != Phase::idle) return;
    manualCheck_ = manual;
    feedBytes_.clear();
    setPhase(Phase::checking);
    transfer_ = new UpdateTransfer(
        network(), QUrl(qt(feedURL_), QUrl::StrictMode), limits(kFeedLimitBytes),
        [this](const QByteArray& bytes) {
            // The whole feed body is gathered in memory; kFeedLimitBytes bounds it through the
            // transfer's limits.
            feedBytes_ += bytes;
            return true;
        },
        this);
    connect(transfer_, &UpdateTransfer::finished, this, &FeedUpdater::checkFinished);
}

void FeedUpdater::checkFinished(Outcome outcome) {
    // The buffer is taken before anything else so that the next check starts from empty.
    if (transfer_) transfer_->deleteLater();
    transfer_ = nullptr;
    const QByteArray bytes = std::exchange(feedBytes_, {});

    // Every check that ended counts, failed ones too: an offline machine tries again tomorrow.
    lastCheck_ = QDateTime::currentDateTimeUtc();
    // The timer is rescheduled while the phase is still checking; automaticCheckDue copes with a
    // busy phase if it fires early.
    openSettings()->setValue(kLastCheckKey, lastCheck_->toSecsSinceEpoch());
    scheduleAutomaticCheck();

    QString failure;
    std::optional<UpdateFeed> newer;
    if (outcome == Outcome::completed) {
        // A malformed feed becomes the failure text. A valid feed that is not newer leaves failure
        // empty, which reads as up to date.
        try {
            auto feed =
                parseUpdateFeed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            if (isNewerVersion(feed.version, options_.runningVersion)) newer = std::move(feed);
        } catch (const UserError& error) {
            failure = qt(error.message());
        }
    } else {
        failure = checkFailureText(outcome);
    }

    if (newer) {
        // The phase stays offering, and checks disabled, until openDownloadPage, dismissUpdate or
        // downloadUpdate moves it on.
        offer_ = std::move(newer);
        setPhase(Phase::offering);
        emit updateFound(qt(offer_->version), qt(options_.runningVersion));
        return;
    }
    setPhase(Phase::idle);
    // An automatic check speaks only when it has something to offer.
    if (!manualCheck_) return;
    if (failure.isEmpty()) {
        emit upToDate(qt(options_.runningVersion));
    } else {
        emit failed(failure);
    }
}

// ---- The offer --------------------------------------------------------------------------------

void FeedUpdater::openDownloadPage() {
    if (phase_ != Phase::offering || !offer_) return;
    // The page is copied out because offer_ is reset before the link opens.
    const std::string page = offer_->page;
    offer_.reset();
    setPhase(Phase::idle);
    if (options_.desktop) options_.desktop->openLink(page);
}

void FeedUpdater::dismissUpdate() {
    if (phase_ != Phase::offering) return;
    offer_.reset();
    setPhase(Phase::idle);
}

void FeedUpdater::downloadUpdate() {
    if (phase_ != Phase::offering || !offer_) return;
    setPhase(Phase::downloading);
    writeError_ = 0;
    try {
        // An explicit downloadFolder wins; otherwise the system's download location is used, and
        // an empty result there is reported as a missing directory.
        const std::filesystem::path folder =
            (options_.downloadFolder.isEmpty()
                 ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                 : options_.downloadFolder)
                .toStdString();
        if (folder.empty())
            throw MediaError(L("无法在下载文件夹中保存新版本：%@。", systemErrorText(ENOENT)));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) throw MediaError(L("无法在下载文件夹中保存新版本：%@。", systemErrorText(error.value())));
        partial_ = std::make_unique<PartialDownload>(folder);
    } catch (const UserError& error) {
        endDownload(qt(error.message()));
        return;
    }
    // The limit is the length the feed announced, so a body longer than it ends as tooLarge.
    transfer_ = new UpdateTransfer(
        network(), QUrl(qt(offer_->file), QUrl::StrictMode), limits(offer_->length),
        [this](const QByteArray& bytes) {
            // The write error is kept for downloadFailureText; only a zero result lets the
            // transfer go on.
            writeError_ =
                partial_->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            return writeError_ == 0;
        },
        this);
    connect(transfer_, &UpdateTransfer::progress, this,
            [this](qint64 received, qint64) { emit downloadProgress(received, offer_->length); });
    connect(transfer_, &UpdateTransfer::finished, this, &FeedUpdater::downloadFinished);
}

void FeedUpdater::cancelDownload() {
    if (phase_ != Phase::downloading) return;
    // With a transfer, its finished outcome ends the download; without one, it ends at once with
    // no message.
    if (transfer_) {
        transfer_->cancel();
    } else {
        endDownload({});
    }
}

void FeedUpdater::downloadFinished(Outcome outcome) {
    // Read before deleteLater, since transfer_ is cleared right after.
    const qint64 received = transfer_ ? transfer_->receivedBytes() : 0;
    if (transfer_) transfer_->deleteLater();
    transfer_ = nullptr;
    if (outcome == Outcome::cancelled) return endDownload({});
    if (outcome != Outcome::completed) return endDownload(downloadFailureText(outcome, writeError_));
    // A connection that closed early without announcing a length ends "completed" too.
    if (received != offer_->length) return endDownload(qt(L("下载的文件不完整，已将其删除。")));
    try {
        // The order matters: the file is finished before its signature is checked, and it is kept
        // only after it verifies.
        partial_->finish();
    } catch (const UserError& error) {
        return endDownload(qt(error.message()));
    }
    bool verified = false;
    try {
        verified = verifyEd25519File(partial_->path(), offer_->signature, publicKey_);
    } catch (const UserError&) {
        return endDownload(qt(L("无法读取下载的文件，已将其删除。")));
    }
    if (!verified) return endDownload(qt(L("下载的文件未通过签名验证，可能已被改动，已将其删除。")));
    std::filesystem::path kept;
    try {
        // The kept name comes from the URL's decoded last path segment together with the offered
        // version, via downloadName.
        const QString urlName = QUrl(qt(offer_->file)).fileName(QUrl::FullyDecoded);
        kept = partial_->keepAs(downloadName(urlName.toStdString(), offer_->version));
    } catch (const UserError& error) {
        return endDownload(qt(error.message()));
    }
    endDownload({}, QString::fromStdString(kept.string()));
}

// Resetting partial_ deletes the file unless keepAs moved it. With both strings empty, as on
// cancel, the download ends silently.
void FeedUpdater::endDownload(const QString& failure, const QString& path) {
    // Removes the partial file unless it was kept.
    partial_.reset();
    offer_.reset();
    setPhase(Phase::idle);
    if (!path.isEmpty()) {
        emit downloaded(path);
    } else if (!failure.isEmpty()) {
        emit failed(failure);
    }
}

// ---- Automatic checks -------------------------------------------------------------------------

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on) {
    if (on == automatic_) return;
    automatic_ = on;
    openSettings()->setValue(kAutomaticChecksKey, on);
    scheduleAutomaticCheck();
    emit automaticallyChecksForUpdatesChanged(on);
}

std::optional<QDateTime> FeedUpdater::nextAutomaticCheck() const {
    if (!automatic_) return std::nullopt;
    return nextCheck_;
}

// due is the last check plus the interval, or now when there was no check or the recorded time
// lies ahead. Take a 24 h interval and a 10 min startDelay: a check 30 h ago gives a due time in
// the past, so the next check is now plus 10 min and the timer waits 600000 ms. A check 2 h ago
// gives a due time 22 h away; the timer then waits one hour and automaticCheckDue rearms it.
void FeedUpdater::scheduleAutomaticCheck() {
    automaticTimer_.stop();
    if (!automatic_) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime due = now;
    // A last check in the future means the clock was set back: it says nothing.
    if (lastCheck_ && *lastCheck_ <= now) due = lastCheck_->addMSecs(options_.checkInterval.count());
    // Never at once: not at the start, not the moment the user turns checks on.
    nextCheck_ = std::max(due, now.addMSecs(options_.startDelay.count()));
    automaticTimer_.start(std::clamp(std::chrono::milliseconds(now.msecsTo(nextCheck_)),
                                     std::chrono::milliseconds(0), kLongestTimerWait));
}

void FeedUpdater::automaticCheckDue() {
    if (!automatic_) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An early wake-up, from the hourly cap or a clock change, rearms for the remaining time, at
    // most an hour.
    if (now < nextCheck_) {
        automaticTimer_.start(
            std::min(std::chrono::milliseconds(now.msecsTo(nextCheck_)), kLongestTimerWait));
        return;
    }
    // Busy (a manual check, an open offer, a download): look again later. The end of a check
    // schedules the next one itself.
    if (phase_ != Phase::idle) {
        automaticTimer_.start(kLongestTimerWait);
        return;
    }
    startCheck(false);
}

// Returns null when updates are disabled. runningVersion is filled only when the info dictionary
// holds that key as a string; otherwise it keeps its default.
std::unique_ptr<OfferingUpdater> UpdateService::makeFeedUpdater(const AppServiceConfiguration& configuration,
                                                                std::shared_ptr<DesktopServices> desktop) {
    if (!configuration.updatesEnabled()) return nullptr;
    FeedUpdater::Options options;
    const auto info = readInfoDictionary();
    if (auto version = info.find("CFBundleShortVersionString"); version != info.end() && version->is_string())
        options.runningVersion = version->get<std::string>();
    options.desktop = std::move(desktop);
    return std::make_unique<FeedUpdater>(configuration, std::move(options));
}

}  // namespace talvian

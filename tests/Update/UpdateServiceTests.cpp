// The update service over the build's own Info.json, and the updater it makes when updates are
// configured.

#include <QNetworkAccessManager>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Desktop/DesktopServices.h"
#include "Update/FeedUpdater.h"
#include "Update/UpdateService.h"

namespace talvian {
namespace {

// Wraps UpdateService::makeFeedUpdater with the system desktop services, so the tests go through
// the same factory a configured build would use.
std::unique_ptr<Updater> feedUpdater(const AppServiceConfiguration& configuration) {
    return UpdateService::makeFeedUpdater(configuration, std::make_shared<SystemDesktopServices>());
}

TEST(UpdateService, DefaultBuildHasNoUpdater) {
    // readInfoDictionary gives the build's own dictionary; over it the service holds no controller
    // and allows neither manual nor automatic checks.
    const UpdateService service(readInfoDictionary(), &feedUpdater);
    EXPECT_EQ(service.controller(), nullptr);
    EXPECT_FALSE(service.canCheck());
    EXPECT_FALSE(service.automaticChecks());
    // The counting factory shows the service does not call its factory at all for this dictionary,
    // not only that a factory would return null.
    int calls = 0;
    const UpdateService other(readInfoDictionary(), [&](const AppServiceConfiguration&) {
        ++calls;
        return std::unique_ptr<Updater>();
    });
    EXPECT_EQ(calls, 0);
    // The factory itself also returns nullptr for the same configuration.
    EXPECT_EQ(feedUpdater(AppServiceConfiguration(readInfoDictionary())), nullptr);
}

TEST(UpdateService, ConfiguredServiceHoldsTheFeedUpdaterWithoutTouchingTheNetwork) {
    const nlohmann::json info{
        {"SUFeedURL", "https://updates.example.com/talvian/feed.json"},
        {"SUPublicEDKey", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="},
    };
    // A feed URL and a public key are enough for the service to build and hold a FeedUpdater.
    const UpdateService service(info, &feedUpdater);
    auto* updater = qobject_cast<FeedUpdater*>(service.controller());
    ASSERT_NE(updater, nullptr);
    EXPECT_TRUE(service.canCheck());
    EXPECT_FALSE(service.automaticChecks());
    // The version comes from the build's dictionary, not from the test's info, which has no
    // version entry.
    EXPECT_EQ(updater->runningVersion(), readInfoDictionary().value("CFBundleShortVersionString", ""));
    // The network objects come with the first check, not with the updater.
    EXPECT_TRUE(updater->findChildren<QNetworkAccessManager*>().isEmpty());
}

}  // namespace
}  // namespace talvian

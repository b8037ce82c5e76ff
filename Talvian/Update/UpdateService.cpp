/*
 * Builds the menus' update state from Info.json: an updater exists only when the configuration
 * enables updates, a factory is given, and the factory returns one. The service mirrors the
 * updater's canCheck and automaticChecks values and emits changed only when one of them actually
 * changes.
 */
#include "UpdateService.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace talvian {

UpdateService::UpdateService(const nlohmann::json& info, const UpdaterFactory& factory, QObject* parent)
    : QObject(parent) {
    const AppServiceConfiguration configuration(info);
    // Without an updater, controller_ stays null and both mirrored values stay false.
    if (!configuration.updatesEnabled() || !factory) return;
    controller_ = factory(configuration);
    if (!controller_) return;
    // Both values follow whatever the updater reports, whoever changed them.
    connect(controller_.get(), &Updater::canCheckForUpdatesChanged, this, [this](bool value) {
        if (std::exchange(canCheck_, value) != value) emit changed();
    });
    connect(controller_.get(), &Updater::automaticallyChecksForUpdatesChanged, this, [this](bool value) {
        if (std::exchange(automaticChecks_, value) != value) emit changed();
    });
    // Seeding the values directly emits no changed signal.
    canCheck_ = controller_->canCheckForUpdates();
    automaticChecks_ = controller_->automaticallyChecksForUpdates();
}

UpdateService::~UpdateService() = default;

}  // namespace talvian

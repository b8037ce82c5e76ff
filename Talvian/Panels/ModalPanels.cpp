/*
 * Maps each ModalPanel value to a new, unparented panel widget that the caller owns, and to its
 * localized title. Each panel asks to close only through the requestClose callback it is handed.
 */
#include "ModalPanels.h"

#include "DetectionSettingsPanel.h"
#include "ExportPanel.h"
#include "ExportResultCard.h"
#include "Support/Localization.h"

namespace talvian {

QWidget* makeModalPanel(ModalPanel modal, Workspace& workspace, std::function<void()> requestClose) {
    switch (modal) {
        case ModalPanel::settings:
            return new DetectionSettingsPanel(workspace, std::move(requestClose));
        case ModalPanel::done:
            return new ExportResultCard(workspace, std::move(requestClose));
        case ModalPanel::exportPanel:
            return new ExportPanel(workspace, std::move(requestClose));
    }
    // Reached only for a value outside the three named cases, which yields no widget.
    return nullptr;
}

std::string modalPanelName(ModalPanel modal) {
    switch (modal) {
        case ModalPanel::settings:
            return L("检测设置");
        case ModalPanel::done:
            return L("导出完成");
        case ModalPanel::exportPanel:
            return L("导出");
    }
    return {};
}

}  // namespace talvian

#include "MenuModel.h"

#include "Support/Localization.h"

namespace talvian {

namespace {

using Command = MenuModel::Command;
using Item = MenuModel::Item;

Item command(Command id, const std::string& text, bool enabled) {
    Item item;
    item.command = id;
    item.text = text;
    item.shortcut = MenuModel::shortcut(id);
    item.enabled = enabled;
    return item;
}

Item submenu(Command id, const std::string& title, bool enabled) {
    Item item = command(id, title, enabled);
    item.kind = Item::Kind::submenu;
    return item;
}

Item separator(bool present = true) {
    Item item;
    item.kind = Item::Kind::separator;
    item.enabled = false;
    item.present = present;
    return item;
}

// An audio-only project gets the explanation of the audio hand-off instead. A hand-off that
// would be refused (the export panel's link says why) is not offered, with the same reason.
Item handoff(const MenuModel::State& s, bool idle) {
    Item item = command(Command::exportHandoff,
                        !s.hasProject || s.projectHasVideo ? L("导出剪映工程（试验）…") : L("音频交接说明…"),
                        idle && !s.needsAnalysis && !s.handoffRefusal);
    if (s.handoffRefusal) item.reason = *s.handoffRefusal;
    return item;
}

// A group the window blocks: its items act only while nothing covers the window.
void blockAll(std::vector<Item>& items, bool blocked) {
    if (!blocked) return;
    for (Item& item : items) item.enabled = false;
}

}  // namespace

std::string MenuModel::shortcut(Command command) {
    switch (command) {
        case Command::importFiles:
            return "Ctrl+O";
        case Command::openProject:
            return "Ctrl+Shift+O";
        case Command::saveProject:
            return "Ctrl+S";
        case Command::quit:
            return "Ctrl+Q";
        case Command::undo:
            return "Ctrl+Z";
        case Command::redo:
            return "Ctrl+Shift+Z";
        // The review chords hold Ctrl and Alt, a pair the desktops mostly leave to
        // applications; where a desktop takes one by default (Ctrl+Alt+L locks the screen on
        // Plasma, Xfce and Cinnamon; Ctrl+Alt+R runs Plasma's clipboard actions), the same
        // letter goes with Ctrl+Shift instead.
        case Command::previousReview:
            return "Ctrl+Alt+P";
        case Command::nextReview:
            return "Ctrl+Alt+N";
        case Command::auditionOriginal:
            return "Ctrl+Alt+1";
        case Command::auditionEdited:
            return "Ctrl+Alt+2";
        case Command::repeatAudition:
            return "Ctrl+Shift+L";
        case Command::toggleReviewCut:
            return "Ctrl+Shift+R";
        case Command::captureManualStart:
            return "Ctrl+Alt+I";
        case Command::captureManualEnd:
            return "Ctrl+Alt+O";
        default:
            return {};
    }
}

std::string MenuModel::menuBarKey() {
    return "F10";
}

std::string MenuModel::shownTitle(const Menu& menu) {
    if (menu.accessKey == 0) return menu.title;
    return menu.title + "(&" + menu.accessKey + ")";
}

std::vector<MenuModel::Menu> MenuModel::model(const State& s) {
    const bool idle = !s.cutBusy;

    Menu file{L("文件"), 'F', {}};
    file.items = {
        command(Command::importFiles, L("导入口播素材…"), idle),
        command(Command::openProject, L("打开剪辑项目…"), idle),
        submenu(Command::recentSessions, L("最近剪辑"), s.recentSessionsEnabled),
        command(Command::saveProject, L("保存剪辑项目…"), idle && s.hasProject),
        handoff(s, idle),
        separator(),
        command(Command::reselectSource, L("重新选择当前素材…"), idle && s.hasSource),
        command(Command::relocateSource, L("重新定位原素材…"), s.canRelocateSource),
        command(Command::revealBackup, L("显示备份"), true),
    };
    blockAll(file.items, s.blocked);
    // This platform has no application menu: quitting ends 文件, and like closing the window it
    // is never blocked.
    file.items.push_back(separator());
    file.items.push_back(command(Command::quit, L("退出"), true));

    Menu edit{L("编辑"),
              'E',
              {
                  command(Command::undo, L("撤销"), idle),
                  command(Command::redo, L("重做"), idle),
              }};
    blockAll(edit.items, s.blocked);

    const bool reviewing = s.reviewCutRemoved.has_value();
    Item loop = command(Command::repeatAudition, L("循环当前试听"), s.canRepeatAudition);
    loop.checkable = true;
    loop.checked = s.repeatAudition;
    Menu review{
        L("复核"),
        'R',
        {
            command(Command::previousReview, L("上一段并听原音"),
                    s.canReview && s.reviewIndex && *s.reviewIndex >= 1),
            command(Command::nextReview, L("下一段并听原音"), s.canReviewNext),
            separator(),
            command(Command::auditionOriginal, reviewing ? L("听当前段原音") : L("听第一段原音"),
                    s.canReview),
            command(Command::auditionEdited, reviewing ? L("听当前段剪后") : L("听第一段剪后"), s.canReview),
            loop,
            command(Command::toggleReviewCut,
                    reviewing && !*s.reviewCutRemoved ? L("删除当前区间") : L("保留当前区间"),
                    reviewing && idle && !s.needsAnalysis),
            separator(),
            command(Command::captureManualStart, L("用播放位置设手动起点"), s.canCaptureManualPosition),
            command(Command::captureManualEnd, L("用播放位置设手动终点"), s.canCaptureManualPosition),
            command(Command::addManualCut, L("添加手动删除区间"), s.canAddManualCut),
        }};
    blockAll(review.items, s.blocked);

    // Help is never blocked as a whole. This platform has no application menu either: About
    // leads 帮助, and the update items follow it, as they follow About where it has its own place.
    Item automatic = command(Command::automaticChecks, L("每天自动检查更新"), true);
    automatic.checkable = true;
    automatic.checked = s.automaticChecks;
    automatic.present = s.hasUpdater;
    Item check = command(Command::checkForUpdates, L("检查更新…"), s.canCheckForUpdates);
    check.present = s.hasUpdater;
    Item support = command(Command::contactSupport, L("联系支持…"), true);
    support.present = s.hasSupportLink;
    Item guide = command(Command::openGuide, L("使用指南"), true);
    guide.present = s.hasGuideLink;
    Menu help{L("帮助"),
              'H',
              {
                  command(Command::about, L("关于 Talvian"), !s.blocked),
                  separator(),
                  check,
                  automatic,
                  separator(s.hasUpdater),
                  support,
                  guide,
                  command(Command::exportDiagnostics, L("导出诊断信息…"), idle),
                  separator(),
                  command(Command::shortcutHelp, L("键盘快捷键…"), !s.blocked),
              }};

    return {file, edit, review, help};
}

}  // namespace talvian

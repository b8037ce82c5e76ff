// How screen readers read the menu items given a description (StudioControls.h).

#include "StudioControls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "QtText.h"

namespace talvian {

namespace {

// The property holding a menu item's description for screen readers.
constexpr char kAccessibleDescriptionProperty[] = "talvianAccessibleDescription";

// The item of a QMenu as Qt reads it (name without the mnemonic mark, its state, pressed like
// a click), with the description Qt's own item lacks.
class StudioMenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    explicit StudioMenuItemAccessible(QAction* action) : action_(action) {}

    // Qt asks this factory for each object. Anything that is not a QAction carrying the
    // description property gets nullptr, and Qt then builds its own item. So the property must
    // already be set when an interface is first requested.
    static QAccessibleInterface* create(const QString&, QObject* object) {
        auto* action = qobject_cast<QAction*>(object);
        if (action == nullptr || !action->property(kAccessibleDescriptionProperty).isValid()) return nullptr;
        return new StudioMenuItemAccessible(action);
    }

    // Goes invalid once the action is destroyed (the QPointer clears) or once it sits in no menu.
    bool isValid() const override { return action_ && menu() != nullptr; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override {
        // Separators keep their role, but state() marks them disabled and actionNames() gives them
        // no press.
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description)
            return action_->property(kAccessibleDescriptionProperty).toString();
        if (kind != QAccessible::Name) return {};
        // "&&" draws one "&"; a lone "&" marks the next letter and is not read.
        QString name;
        const QString text = action_->text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            // At an '&' the index moves on to the next character, which is added as itself; a
            // trailing '&' is dropped. For example "Save && &Quit&" reads "Save & Quit".
            if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
            name += text[i];
        }
        // An item may show a file name: read without its isolate marks.
        return spokenText(name);
    }
    QRect rect() const override {
        QMenu* owner = menu();
        if (owner == nullptr) return {};
        // actionGeometry is in the menu's own coordinates; adding the menu's global origin gives
        // the screen rectangle screen readers expect.
        return owner->actionGeometry(action_).translated(owner->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QMenu* owner = menu();
        // Hidden when the menu is gone or not shown, or when the action itself is hidden.
        state.invisible = owner == nullptr || !owner->isVisible() || !action_->isVisible();
        // Focused means the menu's highlighted item.
        state.focused = owner != nullptr && owner->activeAction() == action_;
        state.disabled = action_->isSeparator() || !action_->isEnabled();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (action_->isSeparator()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // A press on a disabled item does nothing, matching a click.
        if (name == pressAction() && action_->isEnabled()) action_->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // The first QMenu among the associated objects is taken, so an action in several menus answers
    // for the first listed.
    QMenu* menu() const {
        if (!action_) return nullptr;
        for (QObject* object : action_->associatedObjects())
            if (auto* owner = qobject_cast<QMenu*>(object)) return owner;
        return nullptr;
    }
    QPointer<QAction> action_;
};

}  // namespace

void setStudioAccessibleDescription(QAction& action, const QString& description) {
    // The comma expression lets a function-local static install the factory on the first call
    // only.
    static const bool installed = (QAccessible::installFactory(&StudioMenuItemAccessible::create), true);
    (void)installed;
    // Whether this action already carries a description, so that our interface is what Qt builds
    // for it.
    const bool adopted = action.property(kAccessibleDescriptionProperty).isValid();
    if (adopted && action.property(kAccessibleDescriptionProperty).toString() == description) return;
    action.setProperty(kAccessibleDescriptionProperty, description);
    // On the first description, any interface Qt built earlier and cached is deleted, so the next
    // query goes through the factory. No DescriptionChanged event is sent then.
    if (!adopted) {
        // Qt may have made its own reading of the item already; it is replaced.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&action);
            made != nullptr && dynamic_cast<StudioMenuItemAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return;
    }
    // Later changes keep the same interface and only tell screen readers the description changed.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(&action, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void announceCurrentItemWhenOpened(QMenu& menu) {
    // With the menu as the context, the connection goes when the menu is destroyed.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [menu = &menu] {
        // After the key that opened it is handled whole, focus moves included.
        QTimer::singleShot(0, menu, [menu] {
            QAction* current = menu->activeAction();
            if (!QAccessible::isActive() || !menu->isVisible() || current == nullptr) return;
            QAccessibleEvent focused(menu, QAccessible::Focus);
            // The child index is the action's position in menu->actions(), which Qt's menu
            // interface uses for its items.
            focused.setChild(static_cast<int>(menu->actions().indexOf(current)));
            QAccessible::updateAccessibility(&focused);
        });
    });
}

}  // namespace talvian

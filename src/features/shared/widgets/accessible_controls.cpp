#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QWindow>
#include <QCoreApplication>
#include <QMetaProperty>
#include <QPointer>

namespace {

// Qt Quick's own interface, corrected where it tells an assistive tool too much or too little:
// a password field's typed text is never exposed, a disabled control says so, and a progress bar
// gives its value (Qt 6.4 Quick offers none for it), and a drop-down that takes no typing reads as
// its name and its choice, with no edit field inside it.
class CorrectedControl : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    explicit CorrectedControl(QAccessibleInterface *inner) : m_inner(inner), m_object(inner->object()) {}
    ~CorrectedControl() override
    {
        // The inner interface stays registered under its own id; it goes with this one.
        if (QCoreApplication::instance())
            if (const QAccessible::Id id = QAccessible::uniqueId(m_inner))
                QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return m_object && m_inner->isValid(); }
    QObject *object() const override { return m_object; }
    QWindow *window() const override { return m_inner->window(); }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return m_inner->relations(match);
    }
    QAccessibleInterface *focusChild() const override { return m_inner->focusChild(); }
    QAccessibleInterface *childAt(int x, int y) const override { return m_inner->childAt(x, y); }
    QAccessibleInterface *parent() const override { return m_inner->parent(); }
    QAccessibleInterface *child(int index) const override { return m_inner->child(index); }
    int childCount() const override { return m_inner->childCount(); }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_inner->indexOfChild(child); }
    QRect rect() const override { return m_inner->rect(); }
    QAccessible::Role role() const override { return isComboFace() ? QAccessible::StaticText : m_inner->role(); }
    void setText(QAccessible::Text t, const QString &text) override { m_inner->setText(t, text); }

    QString text(QAccessible::Text t) const override
    {
        // The face of a drop-down that takes no typing shows its choice, and says only that.
        if (isComboFace())
            return t == QAccessible::Name ? m_object->property("text").toString() : QString();
        if (t == QAccessible::Value && isComboBox())
            return m_object->property("displayText").toString();
        if (t == QAccessible::Value && isSecret())
            return QString(m_object->property("text").toString().size(), QChar(0x25CF));
        // Once an assistive tool is listening, Qt Quick marks the field as a password edit and
        // from then on hides its Accessible.name; the label drawn on the field names it instead.
        if (t == QAccessible::Name && isSecret()) {
            const QString own = m_inner->text(t);
            return own.isEmpty() ? drawnLabel(m_inner, 0) : own;
        }
        return m_inner->text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = m_inner->state();
        if (m_object && !m_object->property("enabled").toBool()) {
            s.disabled = true;
            s.focusable = false;
        }
        if (m_object && m_object->property("readOnly").toBool()) {
            s.readOnly = true;
            s.editable = false;
        }
        if (isComboFace()) {
            s.readOnly = true;
            s.editable = false;
            s.focusable = false;
            s.focused = false;
            s.selectableText = false;
        }
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // A secret's characters are not offered piece by piece either.
        if ((isSecret() || isComboFace()) && (t == QAccessible::TextInterface || t == QAccessible::EditableTextInterface))
            return nullptr;
        if (t == QAccessible::ValueInterface && isProgress())
            return static_cast<QAccessibleValueInterface *>(this);
        return m_inner->interface_cast(t);
    }

    // A progress bar is read, never set.
    QVariant currentValue() const override { return m_object ? m_object->property("value") : QVariant(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return m_object ? m_object->property("to") : QVariant(); }
    QVariant minimumValue() const override { return m_object ? m_object->property("from") : QVariant(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    static QString drawnLabel(QAccessibleInterface *node, int depth)
    {
        for (int i = 0; depth < 4 && i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            if (!child || child->state().invisible)
                continue;
            const QString name = child->role() == QAccessible::StaticText ? child->text(QAccessible::Name) : QString();
            if (!name.isEmpty())
                return name;
            const QString deeper = drawnLabel(child, depth + 1);
            if (!deeper.isEmpty())
                return deeper;
        }
        return QString();
    }

    // The text field a drop-down draws its choice in: Qt Quick reports it as an unnamed edit
    // field even where nothing can be typed.
    bool isComboFace() const
    {
        const QObject *combo = m_object ? m_object->property("parent").value<QObject *>() : nullptr;
        return combo && combo->inherits("QQuickComboBox") && !combo->property("editable").toBool()
               && combo->property("contentItem").value<QObject *>() == m_object;
    }
    bool isComboBox() const { return m_object && m_object->inherits("QQuickComboBox"); }
    bool isProgress() const { return m_object && m_object->inherits("QQuickProgressBar"); }
    bool isSecret() const
    {
        // TextInput.Normal is 0; every other echo mode hides or masks what is typed.
        return m_object && m_object->property("echoMode").isValid() && m_object->property("echoMode").toInt() != 0;
    }

    QAccessibleInterface *m_inner;
    QPointer<QObject> m_object;
};

thread_local bool t_askingQtQuick = false;

QAccessibleInterface *correctedControls(const QString &className, QObject *object)
{
    if (t_askingQtQuick || !object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (!object->inherits("QQuickTextInput") && !object->inherits("QQuickAbstractButton")
        && !object->inherits("QQuickProgressBar") && !object->inherits("QQuickComboBox"))
        return nullptr;
    // Qt Quick builds its own interface (kept under its own id); this one answers in its place.
    t_askingQtQuick = true;
    QAccessibleInterface *inner = QAccessible::queryAccessibleInterface(object);
    t_askingQtQuick = false;
    return inner ? new CorrectedControl(inner) : nullptr;
}

// Qt 6.4 unparents an item in its own destructor, and a parentless item counts as visible: a
// control hidden only by an ancestor (a closed dialog's button) "shows" half destroyed. A bridge
// that reports state changes then asks it for its role through a virtual call that its remaining
// vtable no longer has, which overwrites the item (a crash on popping a page). An item outside any
// window is on no screen, so what it says of its visibility or state is dropped.
QAccessible::UpdateHandler previousHandler = nullptr;

void forwardUnlessWindowless(QAccessibleEvent *event)
{
    const auto type = event->type();
    if ((type == QAccessible::ObjectShow || type == QAccessible::ObjectHide || type == QAccessible::StateChanged)
        && event->object() && event->object()->inherits("QQuickItem")) {
        // Asks the item's window without a virtual call on the item itself.
        QAccessibleInterface *iface = event->accessibleInterface();
        if (iface && (!iface->isValid() || !iface->window()))
            return;
    }
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // With no handler installed, the event goes on to the platform bridge.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(forwardUnlessWindowless);
}

void installCorrectedControls()
{
    QAccessible::installFactory(correctedControls);
    previousHandler = QAccessible::installUpdateHandler(forwardUnlessWindowless);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installCorrectedControls)

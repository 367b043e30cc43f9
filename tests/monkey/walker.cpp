#include "walker.h"

#include "app_harness.h"
#include "hostile_strings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

namespace monkey {

namespace {

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *name;
};

const Key kKeys[] = {
    {Qt::Key_Tab, Qt::NoModifier, "Tab"},
    {Qt::Key_Tab, Qt::NoModifier, "Tab"},
    {Qt::Key_Backtab, Qt::ShiftModifier, "Shift+Tab"},
    {Qt::Key_Return, Qt::NoModifier, "Enter"},
    {Qt::Key_Escape, Qt::NoModifier, "Escape"},
    {Qt::Key_Space, Qt::NoModifier, "Space"},
    {Qt::Key_Up, Qt::NoModifier, "Up"},
    {Qt::Key_Down, Qt::NoModifier, "Down"},
    {Qt::Key_Left, Qt::NoModifier, "Left"},
    {Qt::Key_Right, Qt::NoModifier, "Right"},
    {Qt::Key_PageDown, Qt::NoModifier, "PgDown"},
    {Qt::Key_PageUp, Qt::NoModifier, "PgUp"},
    {Qt::Key_Home, Qt::NoModifier, "Home"},
    {Qt::Key_End, Qt::NoModifier, "End"},
    {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
    {Qt::Key_F, Qt::ControlModifier, "Ctrl+F"},
    {Qt::Key_Plus, Qt::ControlModifier, "Ctrl++"},
    {Qt::Key_Minus, Qt::ControlModifier, "Ctrl+-"},
    {Qt::Key_0, Qt::ControlModifier, "Ctrl+0"},
    {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
    {Qt::Key_A, Qt::ControlModifier, "Ctrl+A"},
};

bool pressable(QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit") || item->inherits("QQuickComboBox");
}

bool isField(QQuickItem *item)
{
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Whether a click at the item's centre lands in it: inside the window and every clipping parent.
bool onScreen(QQuickItem *item)
{
    if (item->width() < 1 || item->height() < 1)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QQuickWindow *w = item->window();
    if (!w || !QRectF(0, 0, w->width(), w->height()).contains(centre))
        return false;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (p->clip() && !QRectF(0, 0, p->width(), p->height()).contains(p->mapFromScene(centre)))
            return false;
    return true;
}

// As keys come from a keyboard, the ones it lacks as text.
void typeText(QWindow *w, const QString &text)
{
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f)
            QTest::keyClick(w, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void collect(QQuickItem *item, const char *className, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return;
    if ((className ? item->inherits(className) : pressable(item)) && onScreen(item))
        out << item;
    for (QQuickItem *child : item->childItems())
        collect(child, className, out);
}

} // namespace

Walker::Walker(AppHarness &app, UnrulyPortal &portal, quint32 seed, const QString &root)
    : m_app(app), m_portal(portal), m_rng(seed ^ 0x9e3779b9u), m_root(root)
{
    for (const char *name : {"elegida-1", "elegida-2", "zips"})
        QDir(root).mkpath(QString::fromLatin1(name));
    // A folder that cannot be written, even by root: its name is taken by a file.
    QFile blocked(root + QStringLiteral("/bloqueada"));
    blocked.open(QIODevice::WriteOnly);
    QFile zip(root + QStringLiteral("/zips/catalogo.zip"));
    if (zip.open(QIODevice::WriteOnly))
        zip.write(QByteArray("PK\x03\x04", 4) + QByteArray(4000, 'z'));
    QFile junk(root + QStringLiteral("/zips/basura.zip"));
    if (junk.open(QIODevice::WriteOnly))
        junk.write("no soy un zip");
}

QString Walker::page() const
{
    auto *pages = m_app.window()->findChild<QQuickItem *>(QStringLiteral("pages"));
    if (!pages || !m_app.currentPage())
        return QStringLiteral("?");
    return m_app.currentPage()->objectName() + (pages->property("busy").toBool() ? QStringLiteral("*") : QString());
}

QList<QQuickItem *> Walker::reachable(QQuickItem *within) const
{
    QList<QQuickItem *> out;
    collect(within ? within : m_app.window()->contentItem(), nullptr, out);
    return out;
}

QList<QQuickItem *> Walker::visibleOf(const char *className) const
{
    QList<QQuickItem *> out;
    collect(m_app.window()->contentItem(), className, out);
    return out;
}

QString Walker::describe(QQuickItem *item) const
{
    QString name = item->objectName();
    if (name.isEmpty())
        name = item->property("text").toString().left(30);
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0), name);
}

QString Walker::click(QQuickItem *item, bool twice)
{
    const QString what = (twice ? QStringLiteral("double-click ") : QStringLiteral("click ")) + describe(item);
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (twice)
        QTest::mouseDClick(m_app.window(), Qt::LeftButton, {}, centre);
    else
        QTest::mouseClick(m_app.window(), Qt::LeftButton, {}, centre);
    return what;
}

QString Walker::type(QQuickItem *field, const QString &text)
{
    QString what = click(field);
    QQuickWindow *w = m_app.window();
    if (roll(2)) {
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        what += QStringLiteral(", cleared");
    }
    typeText(w, text);
    return what + QStringLiteral(", typed \"%1\"").arg(text.left(40));
}

QString Walker::pressKey()
{
    const Key &k = kKeys[roll(int(std::size(kKeys)))];
    QTest::keyClick(m_app.window(), k.key, k.modifiers);
    return QStringLiteral("key ") + QLatin1String(k.name);
}

QString Walker::signIn(bool right)
{
    QQuickItem *email = m_app.item(QStringLiteral("emailFieldInput"));
    QQuickItem *password = m_app.item(QStringLiteral("passwordFieldInput"));
    if (!email || !password || !email->isVisible() || !email->isEnabled())
        return QStringLiteral("sign-in: no fields");
    const Account &a = pick(m_portal.accounts());
    QQuickWindow *w = m_app.window();
    for (auto [field, text] : {std::pair{email, a.email}, std::pair{password, right ? a.password : QStringLiteral("mala")}}) {
        click(field);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        typeText(w, text);
    }
    QTest::keyClick(w, Qt::Key_Return);
    return QStringLiteral("sign in as %1%2").arg(a.email, right ? QString() : QStringLiteral(" with a wrong password"));
}

QString Walker::scroll()
{
    const QList<QQuickItem *> flicks = visibleOf("QQuickFlickable");
    if (flicks.isEmpty())
        return pressKey();
    QQuickItem *f = pick(flicks);
    const QPointF centre = f->mapToScene(QPointF(f->width() / 2, f->height() / 2));
    const int delta = roll(2) ? -120 * (1 + roll(5)) : 120;
    QWheelEvent wheel(centre, m_app.window()->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(m_app.window(), &wheel);
    return QStringLiteral("wheel %1 on %2").arg(delta).arg(describe(f));
}

QString Walker::resize()
{
    static const QList<QSize> sizes{{800, 600}, {1024, 700}, {1280, 800}, {1920, 1080}};
    const QSize s = pick(sizes);
    m_app.window()->resize(s);
    return QStringLiteral("resize %1x%2").arg(s.width()).arg(s.height());
}

void Walker::scriptDialogs()
{
    FakeDialogs &d = m_app.dialogs();
    if (d.folderDialogsOpened != m_foldersOpened && !m_offered.isEmpty() && !m_chosen.contains(m_offered))
        m_chosen << m_offered;
    m_foldersOpened = d.folderDialogsOpened;
    const int f = roll(20);
    m_offered = f < 8    ? m_root + (roll(2) ? QStringLiteral("/elegida-1") : QStringLiteral("/elegida-2"))
                : f < 10 ? m_root + QStringLiteral("/nueva-%1").arg(roll(3))
                : f < 13 ? m_root + QStringLiteral("/bloqueada")
                         : QString();
    d.folderAnswers = {m_offered.isEmpty() ? std::nullopt : std::optional<QString>(m_offered)};
    const int z = roll(4);
    d.fileAnswers = {z == 0   ? std::nullopt
                     : z == 1 ? std::optional<QString>(m_root + QStringLiteral("/zips/basura.zip"))
                     : z == 2 ? std::optional<QString>(m_root + QStringLiteral("/zips/falta.zip"))
                              : std::optional<QString>(m_root + QStringLiteral("/zips/catalogo.zip"))};
}

void Walker::settle(int ms)
{
    if (ms <= 0)
        QCoreApplication::processEvents();
    else
        QTest::qWait(ms);
}

void Walker::step()
{
    scriptDialogs();
    const QString where = page();
    const bool atLogin = where.startsWith(QLatin1String("loginScreen"));
    QString what;
    const int dice = roll(100);
    QList<QQuickItem *> items = reachable();
    if (atLogin && dice < 35) {
        what = signIn(roll(6) > 0);
    } else if (dice < 55 && !items.isEmpty()) {
        QQuickItem *item = pick(items);
        // A person signs out now and then, not at every sixth press.
        if (item->objectName() == QLatin1String("logoutButton") && roll(4) > 0)
            item = pick(items);
        what = isField(item) ? type(item, pick(hostileStrings())) : click(item, roll(12) == 0);
    } else if (dice < 62) {
        QList<QQuickItem *> fields;
        for (QQuickItem *i : items)
            if (isField(i))
                fields << i;
        what = fields.isEmpty() ? pressKey() : type(pick(fields), pick(hostileStrings()));
    } else if (dice < 84) {
        what = pressKey();
    } else if (dice < 88) {
        what = scroll();
    } else if (dice < 93) {
        const QByteArray gate = m_portal.releaseOne();
        what = gate.isEmpty() ? QStringLiteral("wait") : QStringLiteral("portal lets ") + QString::fromLatin1(gate) + QStringLiteral(" go");
    } else if (dice < 94) {
        what = resize();
    } else {
        what = QStringLiteral("wait");
        settle(100 + roll(400));
    }
    m_journal << QStringLiteral("%1 [%2] %3").arg(m_journal.size() + 1).arg(where, what);
    static const int pauses[] = {0, 0, 5, 10, 20, 40, 80, 150};
    settle(pauses[roll(int(std::size(pauses)))]);
}

bool Walker::reachHome(QString &how)
{
    m_portal.setCalm(true);
    m_portal.releaseAll();
    m_app.dialogs().folderAnswers.clear();
    m_app.dialogs().fileAnswers.clear();
    const auto settled = [&](const char *name, int ms) {
        return QTest::qWaitFor([&] { return page() == QLatin1String(name); }, ms);
    };
    QQuickWindow *w = m_app.window();
    for (int tries = 0; tries < 6; ++tries) {
        if (settled("docsScreen", 3000))
            return true;
        const QString at = page();
        how += at + QStringLiteral(": ");
        if (at == QLatin1String("loginScreen")) {
            QQuickItem *email = m_app.item(QStringLiteral("emailFieldInput"));
            if (email && !email->isEnabled()) {
                how += QStringLiteral("signing in still; ");
                (void)settled("docsScreen", 15000);
                continue;
            }
            const Account &a = m_portal.accounts().first();
            for (auto [name, text] : {std::pair{"emailFieldInput", a.email}, std::pair{"passwordFieldInput", a.password}}) {
                m_app.clear(QString::fromLatin1(name));
                typeText(w, text);
            }
            QTest::keyClick(w, Qt::Key_Return);
            how += QStringLiteral("signed in; ");
            (void)settled("docsScreen", 15000);
            continue;
        }
        // A popup or a message first, then back, else the drawer's Home.
        QTest::keyClick(w, Qt::Key_Escape);
        QQuickItem *back = m_app.item(QStringLiteral("backButton"));
        QQuickItem *menu = m_app.item(QStringLiteral("menuButton"));
        if (back && back->isVisible() && back->isEnabled()) {
            click(back);
            how += QStringLiteral("Escape, back; ");
        } else if (menu && menu->isVisible()) {
            click(menu);
            QQuickItem *home = nullptr;
            (void)QTest::qWaitFor([&] { return (home = m_app.item(QStringLiteral("menu:/home"))) && home->isVisible() && onScreen(home); }, 3000);
            if (home)
                click(home);
            how += QStringLiteral("Escape, menu, Home; ");
        } else {
            how += QStringLiteral("Escape; ");
        }
    }
    return settled("docsScreen", 3000);
}

} // namespace monkey

/*
 * Runs the application's real QML window inside a test, over a Registry whose settings store,
 * portal address, file dialogs and delays are replaced. The constructor fills the registry,
 * start() loads the QML against it and waits for the window, and the other methods look items up
 * by objectName and send mouse and key events to the window. Call start() before anything that
 * clicks or types. close() ends the engine and the registry, so router() and registry() are usable
 * only before it.
 */
#include "app_harness.h"

#include "app/qml/app_bridge.h"
#include "app/router/app_router.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QFile>
#include <QQuickStyle>
#include <QSettings>
#include <QTest>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestkeyboard.h>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TezoPlugin)

AppHarness::AppHarness(const QString &portalUrl, std::vector<Override> extra)
    : m_store(std::make_shared<PreferenceStore>(settingsPathIn(dir))), m_dialogs(std::make_shared<FakeDialogs>())
{
    // The harness keeps its own shared pointers to the store and the dialogs, so a test scripts
    // and inspects the same objects that it hands to the registry, and both outlive close().
    std::vector<Override> overrides{
        Override::value(preferenceStoreProvider, m_store),
        Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{portalUrl})),
        Override::value<FileDialogs>(fileDialogsProvider, m_dialogs),
        // A test waits for the tooltip or the progress bar to show, never for a delay to pass.
        Override::value(uiTimingsProvider,
                        std::make_shared<UiTimings>(UiTimings{.tooltipDelayMs = 0, .transferBarDelayMs = 0})),
    };
    for (auto &o : extra)
        overrides.push_back(std::move(o));
    m_registry = std::make_unique<Registry>(std::move(overrides));
}

AppHarness::~AppHarness()
{
    close();
}

void AppHarness::close()
{
    // The engine goes first: it holds only a raw pointer to the registry, and its QML objects must
    // not outlive what they read through it.
    m_engine.reset();
    m_registry.reset();
}

void AppHarness::seedSettings(const QString &iniPath, const QMap<QString, QString> &entries)
{
    QSettings s(iniPath, QSettings::IniFormat);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        s.setValue(QStringLiteral("session/") + it.key(), it.value());
    s.sync();
}

bool AppHarness::start()
{
    // Runs once per process. Qt Quick Controls takes its style when first loaded, so this has to
    // precede every load().
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    Q_UNUSED(styled);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // Set before load(), which creates the root objects, so that the registry can already be found
    // while they are built.
    m_engine->setProperty("tezoRegistry", QVariant::fromValue<QObject *>(m_registry.get()));
    m_engine->load(QUrl(QStringLiteral("qrc:/Tezo/app/Main.qml")));
    // load() returns nothing; a failed load shows only as an empty list of root objects.
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return false;
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window);
}

AppRouter &AppHarness::router()
{
    return *m_registry->read(routerProvider);
}

QString AppHarness::settingsText() const
{
    // Reads the file itself, not the store, so it shows what has reached the disk. A file that
    // cannot be opened gives an empty string.
    QFile f(settingsPathIn(dir));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// List rows and popup contents are in the visual tree but not among QObject children.
QQuickItem *AppHarness::findIn(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findIn(child, objectName))
            return found;
    return nullptr;
}

QQuickItem *AppHarness::item(const QString &objectName) const
{
    // The page on top first: pages beneath may hold items of the same name.
    if (QQuickItem *page = currentPage())
        if (auto *found = page->findChild<QQuickItem *>(objectName))
            return found;
    if (!m_window)
        return nullptr;
    if (auto *found = m_window->findChild<QQuickItem *>(objectName))
        return found;
    // findChild() follows QObject parents and misses list rows, so the visual tree is walked as a
    // second try, again page before window.
    if (QQuickItem *page = currentPage())
        if (auto *found = findIn(page, objectName))
            return found;
    return findIn(m_window->contentItem(), objectName);
}

QQuickItem *AppHarness::currentPage() const
{
    auto *pages = m_window ? m_window->findChild<QQuickItem *>(QStringLiteral("pages")) : nullptr;
    return pages ? pages->property("currentItem").value<QQuickItem *>() : nullptr;
}

QString AppHarness::snackbarText() const
{
    auto *bar = m_window->findChild<QQuickItem *>(QStringLiteral("snackbar"));
    return bar && bar->isVisible() ? bar->property("text").toString() : QString();
}

int AppHarness::snackbarCount() const
{
    auto *bar = m_window->findChild<QQuickItem *>(QStringLiteral("snackbar"));
    // -1 means that there is no snackbar item at all, as opposed to 0, none shown yet.
    return bar ? bar->property("shownCount").toInt() : -1;
}

void AppHarness::click(const QString &objectName)
{
    QQuickItem *target = item(objectName);
    // On failure QVERIFY2 marks the test failed and returns from this method only; the caller
    // carries on.
    QVERIFY2(target, qPrintable(objectName));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(static_cast<QWindow *>(m_window.data()), Qt::LeftButton, {}, centre.toPoint());
}

void AppHarness::typeInto(const QString &objectName, const QString &text)
{
    QQuickItem *target = item(objectName);
    QVERIFY2(target, qPrintable(objectName));
    target->forceActiveFocus();
    QWindow *w = m_window.data();
    for (const QChar ch : text) {
        // ASCII characters map to key codes; others, such as 'é', have none and are sent as an
        // event that carries just the text.
        if (ch.unicode() < 0x80)
            QTest::keyClick(w, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void AppHarness::clear(const QString &objectName)
{
    QQuickItem *target = item(objectName);
    QVERIFY2(target, qPrintable(objectName));
    target->forceActiveFocus();
    QTest::keyClick(static_cast<QWindow *>(m_window.data()), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(static_cast<QWindow *>(m_window.data()), Qt::Key_Backspace);
}

void AppHarness::press(Qt::Key key)
{
    QTest::keyClick(static_cast<QWindow *>(m_window.data()), key);
}

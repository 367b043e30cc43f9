// The window as a screen reader reads it: over the accessibility bus, from another process.
// A private session bus, accessibility bus and X server are started here; the screen harness runs
// the real window with accessibility on, and each page is read with libatspi, live (no cache).

#include <atspi/atspi.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Long enough for a loaded machine under the sanitizer; every wait ends as soon as its state holds.
constexpr int kDeadlineMs = 60000;

const QString kSecret = QStringLiteral("Zq7#wXy");

// What a screen reader listens to while text is typed and pages come and go. A listener for
// "object:state-changed" makes the bridge question every control whose visibility or state
// changes, also the half-destroyed ones of a popped page.
const char *const kHeardKinds[] = {"object:text-changed", "object:text-caret-moved", "object:property-change",
                                   "object:children-changed", "object:state-changed", "focus:"};

struct Node {
    QString path;
    QString role;
    QString name;
    QString description;
    QStringList states;
    bool hasText = false;
    QString text;
    int depth = 0;
    // Part of a combo box, which is named as a whole.
    bool inComboBox = false;

    bool has(const char *state) const { return states.contains(QLatin1String(state)); }
    bool showing() const { return has("showing") && has("visible"); }
    QString show() const
    {
        return QStringLiteral("%1%2 \"%3\" [%4]%5")
            .arg(QString(depth * 2, QLatin1Char(' ')), role, name, states.join(QLatin1Char(' ')),
                 hasText ? QStringLiteral(" text=\"%1\"").arg(text) : QString());
    }
};

template <typename T> struct Unref {
    void operator()(T *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref<T>>;

QString take(gchar *s)
{
    const QString out = QString::fromUtf8(s ? s : "");
    g_free(s);
    return out;
}

QStringList statesOf(AtspiAccessible *a)
{
    QStringList out;
    Ref<AtspiStateSet> set(atspi_accessible_get_state_set(a));
    if (!set)
        return out;
    GArray *states = atspi_state_set_get_states(set.get());
    auto *type = static_cast<GEnumClass *>(g_type_class_ref(atspi_state_type_get_type()));
    for (guint i = 0; i < states->len; ++i)
        if (GEnumValue *v = g_enum_get_value(type, g_array_index(states, AtspiStateType, i)))
            out << QString::fromLatin1(v->value_nick);
    g_type_class_unref(type);
    g_array_free(states, TRUE);
    out.sort();
    return out;
}

void walk(AtspiAccessible *a, int depth, QList<Node> &out, bool inComboBox = false)
{
    if (depth > 80)
        return;
    Node n;
    n.depth = depth;
    n.path = QString::fromUtf8(ATSPI_OBJECT(a)->path);
    GError *error = nullptr;
    n.name = take(atspi_accessible_get_name(a, &error));
    if (error) {
        // Gone while being read: the page moved on.
        g_clear_error(&error);
        return;
    }
    n.role = take(atspi_accessible_get_role_name(a, nullptr));
    n.description = take(atspi_accessible_get_description(a, nullptr));
    n.states = statesOf(a);
    n.inComboBox = inComboBox;
    if (Ref<AtspiText> text{atspi_accessible_get_text_iface(a)}) {
        n.hasText = true;
        const gint count = atspi_text_get_character_count(text.get(), nullptr);
        n.text = take(atspi_text_get_text(text.get(), 0, count, nullptr));
    }
    out << n;
    const gint children = atspi_accessible_get_child_count(a, nullptr);
    for (gint i = 0; i < children; ++i)
        if (Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(a, i, nullptr)})
            walk(child.get(), depth + 1, out, inComboBox || n.role == QLatin1String("combo box"));
}

QString dump(const QList<Node> &nodes)
{
    QStringList lines;
    for (const Node &n : nodes)
        lines << n.show();
    return lines.join(QLatin1Char('\n'));
}

// Fails with the whole tree printed: what a screen reader would have found instead.
#define VERIFY_TREE(condition, what, nodes)                                                                   \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            qInfo().noquote() << dump(nodes);                                                                  \
            QFAIL(qPrintable(QString(what)));                                                                  \
        }                                                                                                      \
    } while (false)

// An event as the reader heard it, with what its source said of itself then.
struct Heard {
    QString type;
    QString data;
    QString role;
    QString name;
    QString path;
    bool sourceHasText = false;
};

void hear(AtspiEvent *event, void *log)
{
    Heard h;
    h.type = QString::fromUtf8(event->type);
    if (G_VALUE_HOLDS_STRING(&event->any_data))
        h.data = QString::fromUtf8(g_value_get_string(&event->any_data));
    if (event->source) {
        h.path = QString::fromUtf8(ATSPI_OBJECT(event->source)->path);
        h.role = take(atspi_accessible_get_role_name(event->source, nullptr));
        h.name = take(atspi_accessible_get_name(event->source, nullptr));
        if (Ref<AtspiText> text{atspi_accessible_get_text_iface(event->source)})
            h.sourceHasText = true;
    }
    static_cast<QList<Heard> *>(log)->append(h);
}

// This process's children still running or unreaped, by the parent named in /proc.
QList<pid_t> ownChildren()
{
    QList<pid_t> out;
    const QString self = QString::number(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!entry.toInt() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ...
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            out << pid_t(entry.toInt());
    }
    return out;
}

QString programOnPath(const QString &name)
{
    for (const QString &dir : {QStringLiteral("/usr/bin"), QStringLiteral("/usr/libexec"), QStringLiteral("/bin")})
        if (QFileInfo(dir + QLatin1Char('/') + name).isExecutable())
            return dir + QLatin1Char('/') + name;
    return QString();
}

// A daemon stopped with its process group's leader gone first; a daemon that ignores that is killed.
void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// The first line a starting process prints: the address or number it is ready on.
QString firstLine(QProcess &p)
{
    QByteArray seen;
    const bool printed = QTest::qWaitFor(
        [&] {
            seen += p.readAllStandardOutput();
            return seen.contains('\n') || p.state() == QProcess::NotRunning;
        },
        kDeadlineMs);
    if (!printed)
        return QString();
    return QString::fromUtf8(seen.left(seen.indexOf('\n'))).trimmed();
}

} // namespace

class BusReaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sessionBus, m_launcher, m_display, m_screens;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    AtspiEventListener *m_listener = nullptr;
    QList<Heard> m_heard;
    QByteArray m_fromScreens;
    Ref<AtspiAccessible> m_app;

    // Sends a command to the screen harness and waits for its answer.
    bool tell(const QByteArray &command)
    {
        m_screens.write(command + '\n');
        QByteArray answer;
        const bool answered = QTest::qWaitFor(
            [&] {
                m_fromScreens += m_screens.readAllStandardOutput();
                qsizetype end;
                while (answer.isEmpty() && (end = m_fromScreens.indexOf('\n')) >= 0) {
                    const QByteArray line = m_fromScreens.left(end);
                    m_fromScreens.remove(0, end + 1);
                    if (line.startsWith("ok ") || line.startsWith("fail "))
                        answer = line;
                }
                return !answer.isEmpty() || m_screens.state() == QProcess::NotRunning;
            },
            kDeadlineMs);
        if (!answered || answer != "ok " + command) {
            qWarning() << "screen harness answered" << answer << "to" << command << "running:" << m_screens.state()
                       << "exit:" << m_screens.exitStatus() << m_screens.exitCode();
            return false;
        }
        return true;
    }

    QList<Node> read() const
    {
        QList<Node> nodes;
        if (m_app)
            walk(m_app.get(), 0, nodes);
        return nodes;
    }

    // The tree once one of its shown nodes has that role and name.
    QList<Node> readOnce(const QString &role, const QString &name)
    {
        QList<Node> nodes;
        // A page that never shows it fails on what was read last.
        (void)QTest::qWaitFor(
            [&] {
                nodes = read();
                return std::any_of(nodes.begin(), nodes.end(),
                                   [&](const Node &n) { return n.role == role && n.name == name && n.showing(); });
            },
            kDeadlineMs);
        return nodes;
    }

    static QList<Node> withName(const QList<Node> &nodes, const QString &role, const QString &name)
    {
        QList<Node> out;
        for (const Node &n : nodes)
            if (n.role == role && n.name == name && n.showing())
                out << n;
        return out;
    }

    // What every page owes a screen reader: every control it shows is named, no password field is
    // nameless or readable, and no typed secret is on the bus anywhere. Labels and containers are
    // left out of the first rule (this Qt reports every label focusable, and pages carry no title), and
    // so are scroll bars, which screen readers announce by their value, and the parts of a combo box.
    static void checkEveryNode(const QList<Node> &nodes)
    {
        static const QStringList controls = {
            QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box"),
            QStringLiteral("radio button"), QStringLiteral("combo box"),    QStringLiteral("text"),
            QStringLiteral("entry"),       QStringLiteral("password text"), QStringLiteral("spin button"),
            QStringLiteral("slider"),      QStringLiteral("link"),          QStringLiteral("menu item"),
            QStringLiteral("list item"),   QStringLiteral("page tab list"),
        };
        static const QStringList unnamed = {QStringLiteral("label"), QStringLiteral("page tab"), QStringLiteral("panel"),
                                            QStringLiteral("filler"), QStringLiteral("layered pane"),
                                            QStringLiteral("tool bar"), QStringLiteral("image"),
                                            QStringLiteral("scroll bar")};
        for (const Node &n : nodes) {
            if (n.showing() && !n.inComboBox && (controls.contains(n.role) || (n.has("focusable") && !unnamed.contains(n.role))))
                VERIFY_TREE(!n.name.trimmed().isEmpty(), "nameless: " + n.show(), nodes);
            if (n.role == QLatin1String("password text")) {
                VERIFY_TREE(!n.name.isEmpty(), "nameless password: " + n.show(), nodes);
                VERIFY_TREE(!n.hasText || n.text == QString(n.text.size(), QChar(0x25CF)), "readable password: " + n.show(),
                            nodes);
            }
            for (const QString &told : {n.name, n.description, n.text})
                VERIFY_TREE(!told.contains(QStringLiteral("Zq7")) && !told.contains(QStringLiteral("wXy")),
                            "secret on the bus: " + n.show(), nodes);
        }
    }

    // A secret typed into the page's password field stays off the bus: in the tree and in the
    // events a screen reader hears while it is typed. Keys typed into another field afterwards are
    // heard, so the events of the secret, sent before them on the same connection, have all arrived.
    void typeSecret(const QString &label, const QByteArray &otherField, const QString &otherLabel)
    {
        m_heard.clear();
        QVERIFY(tell("type passwordFieldInput " + kSecret.toUtf8()));
        QVERIFY(tell("type " + otherField + " marca"));
        // This Qt's text fields tell no inserted text, only where the caret went: one move a key.
        int movesInOther = 0;
        const bool heard = QTest::qWaitFor(
            [&] {
                movesInOther = int(std::count_if(m_heard.cbegin(), m_heard.cend(), [&](const Heard &h) {
                    return h.type == QLatin1String("object:text-caret-moved") && h.name == otherLabel;
                }));
                return movesInOther >= 5;
            },
            kDeadlineMs);
        if (!heard)
            for (const Heard &h : std::as_const(m_heard))
                qInfo().noquote() << h.type << h.role << h.name << h.path << h.data;
        QVERIFY2(heard, qPrintable(QStringLiteral("%1 caret moves heard in %2").arg(movesInOther).arg(otherLabel)));
        for (const Heard &h : std::as_const(m_heard)) {
            const QString what = QStringLiteral("%1 from %2 \"%3\" %4: \"%5\"").arg(h.type, h.role, h.name, h.path, h.data);
            QVERIFY2(!h.data.contains(QStringLiteral("Zq7")) && !h.data.contains(QStringLiteral("wXy")) &&
                         !h.name.contains(QStringLiteral("Zq7")),
                     qPrintable(what));
            if (h.role == QLatin1String("password text"))
                QVERIFY2(h.name == label && !h.sourceHasText, qPrintable(what));
        }
        const QList<Node> nodes = read();
        checkEveryNode(nodes);
        if (QTest::currentTestFailed())
            return;
        const QList<Node> fields = withName(nodes, QStringLiteral("password text"), label);
        VERIFY_TREE(fields.size() == 1, "", nodes);
        QVERIFY2(fields.first().has("editable") && fields.first().has("enabled"), qPrintable(fields.first().show()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The daemons that the launcher and the buses start come back to this process when their
        // parents go, so that none is left behind.
        QVERIFY(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        const QString dbus = programOnPath(QStringLiteral("dbus-daemon"));
        const QString launcher = programOnPath(QStringLiteral("at-spi-bus-launcher"));
        const QString xvfb = programOnPath(QStringLiteral("Xvfb"));
        QVERIFY2(!dbus.isEmpty() && !launcher.isEmpty() && !xvfb.isEmpty(),
                 "dbus-daemon, at-spi-bus-launcher (at-spi2-core) and Xvfb are needed: scripts/install-deps.sh");

        // Sockets and runtime files stay in this test's own folder.
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

        m_sessionBus.setProcessEnvironment(m_env);
        m_sessionBus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                  QStringLiteral("--address=unix:dir=") + m_dir.path()});
        const QString sessionAddress = firstLine(m_sessionBus);
        QVERIFY2(!sessionAddress.isEmpty(), qPrintable(m_sessionBus.readAllStandardError()));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);

        m_launcher.setProcessEnvironment(m_env);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start(launcher, {QStringLiteral("--launch-immediately")});
        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("reader-session"));
        QVERIFY(session.isConnected());
        QString a11yAddress;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         QDBusMessage call = QDBusMessage::createMethodCall(
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                             QStringLiteral("GetAddress"));
                         const QDBusReply<QString> reply = session.call(call, QDBus::Block, 2000);
                         a11yAddress = reply.isValid() ? reply.value() : QString();
                         return !a11yAddress.isEmpty() || m_launcher.state() == QProcess::NotRunning;
                     },
                     kDeadlineMs) &&
                     !a11yAddress.isEmpty(),
                 "the accessibility bus did not start");
        QDBusConnection::disconnectFromBus(QStringLiteral("reader-session"));
        // Both ends find the accessibility bus as a desktop session's programs do, through the
        // session bus (this Qt's bridge does not register when AT_SPI_BUS_ADDRESS names it).
        qputenv("DBUS_SESSION_BUS_ADDRESS", sessionAddress.toUtf8());
        qunsetenv("AT_SPI_BUS_ADDRESS");
        qunsetenv("DISPLAY");

        m_display.setProcessEnvironment(m_env);
        m_display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1280x1024x24")});
        const QString display = firstLine(m_display);
        QVERIFY2(!display.isEmpty(), qPrintable(m_display.readAllStandardError()));

        QVERIFY(atspi_init() >= 0);
        m_listener = atspi_event_listener_new(hear, &m_heard, nullptr);
        for (const char *kind : kHeardKinds)
            QVERIFY(atspi_event_listener_register(m_listener, kind, nullptr));

        QProcessEnvironment screens = m_env;
        screens.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
        screens.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        screens.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The X input method would hold back the harness's synthetic keys, which carry no key codes.
        screens.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("none"));
        screens.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        screens.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        screens.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_screens.setProcessEnvironment(screens);
        m_screens.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_screens.start(QStringLiteral(TEZO_SCREEN_HARNESS), QStringList());
        QVERIFY(m_screens.waitForStarted());
        QVERIFY(tell("start"));

        // The window's application, as the desktop lists it.
        const qint64 pid = m_screens.processId();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
                         atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_NONE);
                         const gint apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
                         for (gint i = 0; i < apps; ++i) {
                             Ref<AtspiAccessible> app{atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)};
                             if (app && atspi_accessible_get_process_id(app.get(), nullptr) == guint(pid)) {
                                 atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
                                 m_app = std::move(app);
                                 return true;
                             }
                         }
                         return false;
                     },
                     kDeadlineMs),
                 "the window never showed up on the accessibility bus");
    }

    void cleanupTestCase()
    {
        if (m_screens.state() != QProcess::NotRunning) {
            m_screens.write("quit\n");
            if (!m_screens.waitForFinished(kDeadlineMs))
                stop(m_screens);
        }
        m_app.reset();
        if (m_listener) {
            for (const char *kind : kHeardKinds)
                atspi_event_listener_deregister(m_listener, kind, nullptr);
            g_object_unref(m_listener);
        }
        atspi_exit();
        stop(m_display);
        // The launcher takes its accessibility bus, and the bus its registry, with it.
        stop(m_launcher);
        stop(m_sessionBus);
        const auto reaped = [] {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
        };
        if (!QTest::qWaitFor(reaped, 10000)) {
            const QList<pid_t> left = ownChildren();
            for (pid_t pid : left)
                ::kill(pid, SIGKILL);
            QVERIFY(QTest::qWaitFor(reaped, 10000));
            QFAIL(qPrintable(QStringLiteral("%1 daemons outlived their buses").arg(left.size())));
        }
    }

    void loginPage()
    {
        const QList<Node> nodes = readOnce(QStringLiteral("push button"), QStringLiteral("Entrar"));
        VERIFY_TREE(!withName(nodes, QStringLiteral("push button"), QStringLiteral("Entrar")).isEmpty(), "", nodes);
        checkEveryNode(nodes);
        if (QTest::currentTestFailed())
            return;
        VERIFY_TREE(withName(nodes, QStringLiteral("password text"), QStringLiteral("Contraseña")).size() == 1, "", nodes);
        VERIFY_TREE(withName(nodes, QStringLiteral("text"), QStringLiteral("Correo electronico")).size() == 1, "", nodes);
        typeSecret(QStringLiteral("Contraseña"), "emailFieldInput", QStringLiteral("Correo electronico"));
    }

    // Pages reached from the home page, each with the names its repeated buttons take from their row.
    void pagesSayWhichRow_data()
    {
        QTest::addColumn<QByteArrayList>("commands");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("home") << QByteArrayList{"signin"}
                              << QStringList{"Entrar Para Descargar Fichas Técnicas", "Entrar Para Descargar Facturas"};
        QTest::newRow("sheets") << QByteArrayList{"push /download-fichas downloadFichasScreen", "search PX"}
                                << QStringList{"Descargar PX-2.pdf", "Descargar PX-1.pdf", "Ver PX-2.pdf", "Ver PX-1.pdf"};
        QTest::newRow("flyers") << QByteArrayList{"pop", "push /download-flyers downloadFlyersScreen"}
                                << QStringList{"Descargar verano.pdf", "Descargar otoño.pdf", "Ver otoño.pdf"};
        QTest::newRow("invoices") << QByteArrayList{"pop", "push /facturas facturasScreen"}
                                  << QStringList{"Descargar XML NV2", "Descargar PDF FA1001", "Descargar XML FA1001",
                                                 "Descargar PDF NV2", "Ver PDF FA1001", "Ver XML FA1001", "Ver PDF NV2"};
        QTest::newRow("users") << QByteArrayList{"go /users usersScreen"}
                               << QStringList{"Eliminar ventas@tezo.example", "Editar ventas@tezo.example",
                                              "Editar admin@tezo.example", "Eliminar admin@tezo.example"};
        QTest::newRow("flyer uploads") << QByteArrayList{"go /carga-fly cargaFlyScreen"}
                                       << QStringList{"Eliminar verano.pdf", "Eliminar otoño.pdf"};
    }
    void pagesSayWhichRow()
    {
        QFETCH(QByteArrayList, commands);
        QFETCH(QStringList, buttons);
        for (const QByteArray &command : commands)
            QVERIFY(tell(command));
        const QList<Node> nodes = readOnce(QStringLiteral("push button"), buttons.first());
        for (const QString &name : buttons)
            VERIFY_TREE(withName(nodes, QStringLiteral("push button"), name).size() == 1, name, nodes);
        checkEveryNode(nodes);
    }

    // Read as the eye sees it: an "NV" invoice has no XML, and its button says it cannot be used.
    void disabledButtonsSaySo()
    {
        QVERIFY(tell("go /home docsScreen"));
        QVERIFY(tell("push /facturas facturasScreen"));
        const QList<Node> nodes = readOnce(QStringLiteral("push button"), QStringLiteral("Descargar XML NV2"));
        const QList<Node> off = withName(nodes, QStringLiteral("push button"), QStringLiteral("Descargar XML NV2"));
        VERIFY_TREE(off.size() == 1, "", nodes);
        QVERIFY2(!off.first().has("enabled") && !off.first().has("sensitive") && !off.first().has("focusable"),
                 qPrintable(off.first().show()));
        for (const char *name : {"Descargar XML FA1001", "Descargar PDF NV2"}) {
            const QList<Node> on = withName(nodes, QStringLiteral("push button"), QString::fromUtf8(name));
            QVERIFY2(on.size() == 1, name);
            QVERIFY2(on.first().has("enabled") && on.first().has("sensitive"), qPrintable(on.first().show()));
        }
        VERIFY_TREE(withName(nodes, QStringLiteral("combo box"), QStringLiteral("Mes")).size() == 1, "", nodes);
    }

    void userForms_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("otherField");
        QTest::addColumn<QString>("otherLabel");
        QTest::addColumn<QString>("roleLabel");
        QTest::addColumn<QString>("roleChoice");
        QTest::newRow("create user") << QByteArray("go /create-user createUserScreen")
                                     << QStringList{"Email:", "Nombre:", "RFC:"} << QByteArray("emailFieldInput")
                                     << QStringLiteral("Email:") << QStringLiteral("Perfil de Usuario:")
                                     << QStringLiteral("Selecciona una opcion");
        QTest::newRow("edit user") << QByteArray("go /users/7 updateUserScreen") << QStringList{"Nombre:"}
                                   << QByteArray("nameFieldInput") << QStringLiteral("Nombre:")
                                   << QStringLiteral("Perfil de usuario:") << QStringLiteral("Usuario");
    }
    void userForms()
    {
        QFETCH(QByteArray, command);
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, otherField);
        QFETCH(QString, otherLabel);
        QFETCH(QString, roleLabel);
        QFETCH(QString, roleChoice);
        QVERIFY(tell(command));
        const QList<Node> nodes = readOnce(QStringLiteral("password text"), QStringLiteral("Password:"));
        VERIFY_TREE(withName(nodes, QStringLiteral("password text"), QStringLiteral("Password:")).size() == 1, "", nodes);
        for (const QString &name : fields)
            VERIFY_TREE(withName(nodes, QStringLiteral("text"), name).size() == 1, name, nodes);
        VERIFY_TREE(withName(nodes, QStringLiteral("push button"), QStringLiteral("Guardar")).size() == 1, "", nodes);
        checkEveryNode(nodes);
        if (QTest::currentTestFailed())
            return;
        if (QByteArray(QTest::currentDataTag()) == "edit user") {
            // The e-mail is shown, not edited: it reads as such.
            const QList<Node> shownOnly = withName(nodes, QStringLiteral("text"), QStringLiteral("Usuario:"));
            VERIFY_TREE(shownOnly.size() == 1, "", nodes);
            QVERIFY2(shownOnly.first().has("read-only") && !shownOnly.first().has("editable") &&
                         !shownOnly.first().has("enabled") && !shownOnly.first().has("sensitive"),
                     qPrintable(shownOnly.first().show()));
        }
        // The role drop-down: a combo box by its label that shows its choice, with nothing to type into.
        const qsizetype combo = std::find_if(nodes.cbegin(), nodes.cend(), [&](const Node &n) {
                                    return n.role == QLatin1String("combo box") && n.name == roleLabel && n.showing();
                                }) - nodes.cbegin();
        VERIFY_TREE(combo < nodes.size(), "no combo box " + roleLabel, nodes);
        VERIFY_TREE(!nodes[combo].has("editable"), nodes[combo].show(), nodes);
        bool choiceShown = false;
        for (qsizetype i = combo + 1; i < nodes.size() && nodes[i].depth > nodes[combo].depth; ++i) {
            const Node &inside = nodes[i];
            VERIFY_TREE(!inside.has("editable") && inside.role != QLatin1String("text") && inside.role != QLatin1String("entry"),
                        "an edit field in the drop-down: " + inside.show(), nodes);
            choiceShown = choiceShown || (inside.name == roleChoice && inside.showing());
        }
        VERIFY_TREE(choiceShown, "the choice is not read: " + roleChoice, nodes);
        typeSecret(QStringLiteral("Password:"), otherField, otherLabel);
    }

    // A page's dialog that was never opened goes with the page while state changes are heard;
    // the window lives on and still answers.
    void closedDialogGoes()
    {
        QVERIFY(tell("dialog"));
        QVERIFY(tell("go /home docsScreen"));
        const QList<Node> nodes = readOnce(QStringLiteral("push button"), QStringLiteral("Entrar Para Descargar Facturas"));
        VERIFY_TREE(!withName(nodes, QStringLiteral("push button"), QStringLiteral("Entrar Para Descargar Facturas")).isEmpty(),
                    "", nodes);
    }

    // The message of a save offers its file, and its buttons say which.
    // The viewer: its tools by what they do, "Guardar" by the file, and where the reader is.
    void theViewerSaysWhatItShows()
    {
        QVERIFY(tell("push /download-fichas downloadFichasScreen"));
        QVERIFY(tell("search PX"));
        QVERIFY(tell("view PX-2.pdf"));
        const QList<Node> nodes = readOnce(QStringLiteral("push button"), QStringLiteral("Guardar PX-2.pdf"));
        for (const char *name : {"Atrás", "Guardar PX-2.pdf", "Página anterior", "Página siguiente", "Alejar", "Acercar",
                                 "Resultado anterior", "Resultado siguiente"})
            VERIFY_TREE(withName(nodes, QStringLiteral("push button"), QString::fromUtf8(name)).size() == 1, name, nodes);
        VERIFY_TREE(withName(nodes, QStringLiteral("check box"), QStringLiteral("Ajustar al ancho")).size() == 1,
                    "Ajustar al ancho", nodes);
        VERIFY_TREE(!withName(nodes, QStringLiteral("label"), QStringLiteral("Página 1 de 2")).isEmpty(), "page label", nodes);
        // Nothing to go back to yet: the reader hears it cannot be used.
        const QList<Node> previous = withName(nodes, QStringLiteral("push button"), QStringLiteral("Página anterior"));
        VERIFY_TREE(!previous.isEmpty() && !previous.first().has("enabled"), "previous page enabled", nodes);
        checkEveryNode(nodes);
        // The next case starts from the home page, as it would without this one.
        QVERIFY(tell("go /home docsScreen"));
    }

    void aSavesButtonsSayWhichFile()
    {
        QVERIFY(tell("push /download-fichas downloadFichasScreen"));
        QVERIFY(tell("search PX"));
        QVERIFY(tell("save PX-1.pdf"));
        const QList<Node> nodes = readOnce(QStringLiteral("push button"), QStringLiteral("Abrir PX-1.pdf"));
        for (const char *name : {"Abrir PX-1.pdf", "Mostrar en carpeta PX-1.pdf"})
            VERIFY_TREE(withName(nodes, QStringLiteral("push button"), QString::fromUtf8(name)).size() == 1, name, nodes);
        checkEveryNode(nodes);
    }
};

QTEST_GUILESS_MAIN(BusReaderTest)
#include "bus_reader_test.moc"

/*
 * Opens the application's pages against a fake portal and inspects the drawn item tree for layout
 * faults at two window sizes. Window supplies the portal's answers, the test steps navigate to a
 * page, and Walker then collects the visible controls, texts and pictures as rectangles in scene
 * coordinates and compares them with the window, with backgrounds and with one another. A walk
 * only means something once the page, its data, its pictures and its popups have settled, so the
 * tests wait for these in turn. Two further tests check that a sheet's row keeps its height while
 * its preview loads and that table headers stay put during scrolling.
 */
#include "signed_in_window.h"

#include <QQuickItem>
#include <QTest>

// Every page at the smallest window the client allows and on a large screen: nothing a person
// reads or presses lies outside the window, under another control, or cut where it must be whole.

namespace {

QByteArray previewPng()
{
    // As tall as a real sheet's preview: a row that waits for it must not grow under the pointer.
    return signed_in::png(200, 240);
}

// A signed-in window whose portal answers every page with realistic, long-ish texts.
struct Window : signed_in::Session {
    // The answers are registered here, before the session starts. A test that needs another answer
    // calls portal.on again for the same path before start().
    explicit Window(const QString &role) : signed_in::Session(role, "Distribuidora Ejemplo del Norte S.A. de C.V.", "DNO010101AB1")
    {
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"([
          {"nombre":"TZ-100 Taladro percutor 800 W.pdf","preview":"t1.png"},
          {"nombre":"TZ-200.pdf","preview":"t2.png"}])"));
        portal.on("GET", "/vendrales/get_imagenes/", FakeAnswer::json(R"([
          {"nombre":"IMG-7 frente.png","preview":"i7.png"},{"nombre":"IMG-8.png","preview":"i8.png"}])"));
        // One page of flyers, then the end; the flyer administration lists them all at once.
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(R"([
          {"nombre":"verano-2026-descuentos.png","preview":"v.png"},{"nombre":"otono.png","preview":"o.png"},
          {"nombre":"invierno.png","preview":"w.png"},{"nombre":"primavera.png","preview":"p.png"}])"));
        portal.on("GET", "/vendrales/get_flyers?limit=10&offset=10", FakeAnswer::json("[]"));
        // The rows vary what a cell has to fit: a date with a time, one with an offset and one
        // alone, and totals from ten to over a million, one of them negative.
        portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(R"([
          {"cve_factu":"FA","no_fac":"120345","falta_fac":"2026-01-23T10:15:00","total_fac":1234567.89,"status_fac":"Pagada"},
          {"cve_factu":"NV","no_fac":"77","falta_fac":"2023-11-20T23:30:00-06:00","total_fac":-1234.5,"status_fac":"Pendiente"},
          {"cve_factu":"B","no_fac":"4","falta_fac":"2024-03-05","total_fac":10.0,"status_fac":"Pagada"}])"));
        // The ids become part of item names, so "deleteButton:1021" and "deleteButton:2" in the
        // steps below depend on them. The first user has the long name and address that strain the
        // columns.
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(R"([
          {"id":1021,"email":"compras.mostrador@distribuidora-norte.example","nombre":"Maria Fernanda Gutierrez Lopez","fecha_alta":"2024-01-01","fecha_mod":"2024-01-02","role":"interno"},
          {"id":2,"email":"beto@tezo.mx","nombre":"Beto","fecha_alta":"2024-01-03","fecha_mod":"2024-01-04","role":"user"}])"));
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(R"({"id":7,"email":"gil@tezo.mx","nombre":"Gil","fecha_alta":"2024-01-05","fecha_mod":"2024-01-06","role":"interno"})"));
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes(documents::pdf({"Uno", "Dos"})));
        for (const char *path : {"/vendrales/get_preview/", "/vendrales/get_imagen/", "/vendrales/get_flyer_preview/"})
            portal.on("GET", path, FakeAnswer::bytes(previewPng(), "image/png"));
    }
};

// Matches C++ class names anywhere up the inheritance chain, so a QML type built on a Button or
// Text is recognised too. Names given as strings avoid the need for Qt's private headers.
bool inherits(const QQuickItem *item, const char *className)
{
    return item->inherits(className);
}

// The QML type name without the engine's suffix ("ElidedLabel_QMLTYPE_12" → "ElidedLabel").
bool isQmlType(const QQuickItem *item, const char *typeName)
{
    // The base classes are searched as well, because an instance that adds properties of its own
    // gets a generated class on top of the named type's.
    for (const QMetaObject *m = item->metaObject(); m; m = m->superClass())
        if (QByteArray(m->className()).startsWith(QByteArray(typeName) + "_QML"))
            return true;
    return false;
}

// The label for an item in a finding: its objectName or, without one, its class name up to the
// first underscore, followed by at most 40 characters of its text.
QString describe(const QQuickItem *item)
{
    QString name = item->objectName();
    const QString text = item->property("text").toString();
    if (name.isEmpty())
        name = QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text.left(40));
}

// An item's own opacity says nothing about its parents, so the values up the chain are multiplied:
// 0.5 inside 0.5 shows at 0.25, and a single zero hides everything below it.
double effectiveOpacity(const QQuickItem *item)
{
    double o = 1;
    for (const QQuickItem *i = item; i; i = i->parentItem())
        o *= i->opacity();
    return o;
}

QRectF sceneRect(const QQuickItem *item, const QRectF &local)
{
    return item->mapRectToScene(local);
}

// Where a text's glyphs are, which may reach past its item when they do not fit.
QRectF glyphRect(const QQuickItem *text)
{
    // contentWidth and contentHeight measure the laid-out text, not the item. A centred text 140
    // wide in an item 100 wide without padding starts at (100 - 140) / 2 = -20 and ends at 120, so
    // 20 on each side reach outside, which the item's own rectangle would not show.
    const double cw = text->property("contentWidth").toDouble();
    const double ch = text->property("contentHeight").toDouble();
    const double left = text->property("leftPadding").toDouble();
    const double top = text->property("topPadding").toDouble();
    const double availW = text->width() - left - text->property("rightPadding").toDouble();
    const double availH = text->height() - top - text->property("bottomPadding").toDouble();
    // The effective alignment already takes right-to-left mirroring into account. QML's alignment
    // values equal the Qt flags, so they can be tested as bits; left and top need no case, as x
    // and y start there.
    const int h = text->property("effectiveHorizontalAlignment").toInt();
    const int v = text->property("verticalAlignment").toInt();
    double x = left, y = top;
    if (h & Qt::AlignHCenter)
        x += (availW - cw) / 2;
    else if (h & Qt::AlignRight)
        x += availW - cw;
    if (v & Qt::AlignVCenter)
        y += (availH - ch) / 2;
    else if (v & Qt::AlignBottom)
        y += availH - ch;
    return sceneRect(text, QRectF(x, y, cw, ch));
}

// A picture that covers its parent edge to edge is a background, not a control.
bool isBackdrop(const QQuickItem *image)
{
    // Each edge may be off by half a pixel. An image that misses its parent's size by more, or
    // that has no parent, counts as a picture in its own right.
    const QQuickItem *parent = image->parentItem();
    return parent && image->property("fillMode").toInt() == 2 /* PreserveAspectCrop */ && qAbs(image->x()) < 0.5
           && qAbs(image->y()) < 0.5 && qAbs(image->width() - parent->width()) < 0.5
           && qAbs(image->height() - parent->height()) < 0.5;
}

// The rectangle is in scene coordinates and already reduced to the part that clipping ancestors
// let through.
struct Unit {
    const QQuickItem *item;
    QRectF rect;
};

// What a person reads or presses, taken whole: a button with its caption, a field, a text, a
// picture. Their insides are the control's own business.
class Walker {
public:
    explicit Walker(QQuickWindow *window) : m_window(window) {}

    // Starts from empty lists, so it can be called again after the page has changed. The walk
    // itself reports cut items; the loops after it report what lies outside the window, under a
    // background or over another unit. An empty list means that nothing was found.
    QStringList findings()
    {
        m_units.clear();
        m_backdrops.clear();
        m_findings.clear();
        // A modal popup leaves the page out of reach: only what it shows counts then.
        QQuickItem *root = m_window->contentItem();
        for (QQuickItem *child : root->childItems())
            if (child->inherits("QQuickOverlay") && child->isVisible()) {
                // The overlay replaces the page as the root only if it holds a visible popup item;
                // an overlay with nothing open leaves the walk on the page.
                const auto popups = child->childItems();
                if (std::any_of(popups.begin(), popups.end(), [](const QQuickItem *p) {
                        return p->inherits("QQuickPopupItem") && p->isVisible();
                    }))
                    root = child;
            }
        walk(root);
        const QRectF bounds(0, 0, m_window->width(), m_window->height());
        // Half a pixel is allowed on each side for rounding. In a window 800 wide, a right edge at
        // 800.4 passes and one at 800.6 is reported.
        for (const Unit &u : std::as_const(m_units))
            if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(u.rect))
                m_findings << QStringLiteral("outside the window: %1 at %2,%3 %4×%5")
                                  .arg(describe(u.item))
                                  .arg(u.rect.x())
                                  .arg(u.rect.y())
                                  .arg(u.rect.width())
                                  .arg(u.rect.height());
        // A background drawn after a control hides it.
        for (const Backdrop &b : std::as_const(m_backdrops))
            for (qsizetype i = 0; i < b.unitsBefore; ++i) {
                // Units are stored in drawing order, so indices below unitsBefore were drawn
                // earlier and lie underneath. With unitsBefore at 3, units 0, 1 and 2 are
                // compared; later ones are drawn on top of the picture.
                const QRectF common = m_units[i].rect.intersected(b.rect);
                if (common.width() > 1 && common.height() > 1)
                    m_findings << QStringLiteral("%1 under the background %2").arg(describe(m_units[i].item), describe(b.item));
            }
        for (qsizetype i = 0; i < m_units.size(); ++i)
            for (qsizetype j = i + 1; j < m_units.size(); ++j) {
                // With j starting after i, a pair is compared once. The overlap must exceed one
                // pixel both ways: spans 10 to 50 and 49 to 90 share exactly 1 and pass, while 48
                // to 90 would share 2 and count.
                const QRectF common = m_units[i].rect.intersected(m_units[j].rect);
                if (common.width() > 1 && common.height() > 1)
                    m_findings << QStringLiteral("%1 over %2").arg(describe(m_units[i].item), describe(m_units[j].item));
            }
        return m_findings;
    }

private:
    // Goes down the tree in drawing order until it meets a unit or a backdrop, and does not look
    // inside either. This is why a button and its own caption are not reported as lying over each
    // other.
    void walk(QQuickItem *item)
    {
        // An item named "snackbar" is left out with all its children, so a message shown over the
        // page leads to no findings.
        if (!item->isVisible() || effectiveOpacity(item) < 0.01 || item->objectName() == QLatin1String("snackbar"))
            return;
        checkWhole(item);
        if (inherits(item, "QQuickImage") && isBackdrop(item)) {
            // The count of units so far fixes the picture's place in the drawing order, which
            // findings() needs to tell what it covers.
            m_backdrops << Backdrop{item, visibleRect(item, sceneRect(item, item->boundingRect())), m_units.size()};
            return;
        }
        if (!isUnit(item)) {
            // In the order they are drawn.
            auto children = item->childItems();
            // Siblings are drawn by ascending z and, at equal z, in their listed order. The sort
            // must be stable to keep that second rule, or unitsBefore would be wrong.
            std::stable_sort(children.begin(), children.end(),
                             [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
            for (QQuickItem *child : std::as_const(children))
                walk(child);
            return;
        }
        QRectF rect = inherits(item, "QQuickText") ? glyphRect(item) : sceneRect(item, item->boundingRect());
        if (inherits(item, "QQuickImage")) {
            // An image may fill only part of its item or, when cropped, paint beyond it. A picture
            // painted 100 wide in an item 200 wide is taken as the middle part from 50 to 150; the
            // intersection removes what a crop paints outside. The centring matches an Image's
            // default alignment.
            const QSizeF painted(item->property("paintedWidth").toDouble(), item->property("paintedHeight").toDouble());
            QRectF shown(QPointF(0, 0), painted);
            shown.moveCenter(item->boundingRect().center());
            rect = sceneRect(item, shown.intersected(item->boundingRect()));
        }
        // Less than a pixel in either direction cannot be seen, so such an item does not become a
        // unit.
        if (rect.width() < 1 || rect.height() < 1)
            return;
        // Cut by a clipping ancestor: fine along a direction the ancestor scrolls, a finding
        // across it; wholly scrolled away, nothing to see.
        for (const QQuickItem *a = item->parentItem(); a; a = a->parentItem()) {
            if (!a->clip())
                continue;
            const QRectF box = sceneRect(a, a->boundingRect());
            const QRectF seen = rect.intersected(box);
            if (seen.width() < 1 || seen.height() < 1)
                return;
            // A flickable counts as scrolling in a direction only if its content is larger than
            // itself there. A row 40 high with 15 showing at the end of a vertical list is no
            // finding, but the same list cutting the row's right side is one if its content is no
            // wider than the view.
            const bool flicks = inherits(a, "QQuickFlickable");
            const bool scrollsX = flicks && a->property("contentWidth").toDouble() > a->width() + 0.5;
            const bool scrollsY = flicks && a->property("contentHeight").toDouble() > a->height() + 0.5;
            const bool cutX = seen.width() < rect.width() - 1, cutY = seen.height() < rect.height() - 1;
            if ((cutX && !scrollsX) || (cutY && !scrollsY))
                m_findings << QStringLiteral("cut by %1: %2").arg(describe(a), describe(item));
            // The next ancestor is compared with what is left, so one cut is not blamed on the
            // outer clips as well, and the unit ends up with only its visible part. Hidden parts
            // of a scrolled row therefore cannot collide with items beside the list.
            rect = seen;
        }
        m_units << Unit{item, rect};
    }

    // The same clipping as in walk(), without reporting cuts, since a background may well extend
    // past the area that shows it.
    static QRectF visibleRect(const QQuickItem *item, QRectF rect)
    {
        for (const QQuickItem *a = item->parentItem(); a; a = a->parentItem())
            if (a->clip())
                rect = rect.intersected(sceneRect(a, a->boundingRect()));
        return rect;
    }

    // A caption, a date, an amount or a button's text shows whole; only a name in an ElidedLabel
    // may be shortened, since it offers the whole name on hover and to screen readers.
    void checkWhole(const QQuickItem *item)
    {
        if (inherits(item, "QQuickText") && item->property("truncated").toBool() && !isQmlType(item, "ElidedLabel"))
            m_findings << QStringLiteral("cut short: %1").arg(describe(item->parentItem() && inherits(item->parentItem(), "QQuickIconLabel")
                                                                        ? item->parentItem()->parentItem()
                                                                        : item));
    }

    // Decides where walk() stops. Items that are none of these, such as layouts and frames, are
    // passed through to their children. Empty texts and pictures that are not loaded have nothing
    // to show and are no units.
    static bool isUnit(const QQuickItem *item)
    {
        if (inherits(item, "QQuickImage"))
            return !isBackdrop(item) && item->property("status").toInt() == 1 /* Ready */;
        if (inherits(item, "QQuickText"))
            return !item->property("text").toString().isEmpty();
        // Text fields and text areas are covered through their base classes, QQuickTextInput and
        // QQuickTextEdit.
        return inherits(item, "QQuickAbstractButton") || inherits(item, "QQuickComboBox")
               || inherits(item, "QQuickTextInput") || inherits(item, "QQuickTextEdit");
    }

    // The rectangle is clipped like a unit's. unitsBefore is the length of m_units at the moment
    // the walk reached the picture.
    struct Backdrop {
        const QQuickItem *item;
        QRectF rect;
        qsizetype unitsBefore;
    };
    QQuickWindow *m_window;
    // Both lists hold plain pointers to items of the live page, so they are good only within the
    // findings() call that filled them; what it returns is text.
    QList<Unit> m_units;
    QList<Backdrop> m_backdrops;
    QStringList m_findings;
};

// A missing root gives false, so a retrying caller goes on waiting. Only the loading state blocks:
// a picture that failed, or that has no source, counts as finished. Invisible items are checked as
// well.
bool noPictureLoading(QQuickItem *root)
{
    if (!root)
        return false;
    if (root->inherits("QQuickImage") && root->property("status").toInt() == 2 /* Loading */)
        return false;
    const auto children = root->childItems();
    return std::all_of(children.begin(), children.end(), noPictureLoading);
}

// Every popup on screen has finished coming in.
bool popupsOpened(QQuickWindow *window)
{
    // Popups are objects and not items, so they are searched among the window's QObject children.
    // A popup is visible from the start of its enter transition but opened only at the end;
    // measuring in between would catch it half-way.
    const auto objects = window->findChildren<QObject *>();
    return std::none_of(objects.begin(), objects.end(), [](const QObject *o) {
        return o->inherits("QQuickPopup") && o->property("visible").toBool() && !o->property("opened").toBool();
    });
}

} // namespace

// Lets a FakeAnswer be a column of test data, which is stored as a QVariant. It has to stand at
// global scope and before the first use.
Q_DECLARE_METATYPE(FakeAnswer)

class WindowSizesTest : public QObject {
    Q_OBJECT
private slots:
    void nothingIsCutOrCoveredAtEitherSize_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("steps");  // ", " between "go:" or "push:" a location, "search:" a model, "click:" an item
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("ready");  // an item that shows once the page has its data
        QTest::addColumn<QSize>("size");

        struct Page {
            const char *name, *role, *steps, *page, *ready;
        };
        // An empty role means that nobody signs in. The ready item should be one that appears
        // late, such as the last row of a list, so that its presence shows that the data has
        // arrived.
        const Page pages[] = {
            {"login", "", "", "loginScreen", "loginButton"},
            {"home of a customer", "user", "", "docsScreen", "tile:/facturas"},
            {"home of staff", "admin", "", "docsScreen", "usersButton"},
            {"sheets", "user", "push:/download-fichas, search:TZ", "downloadFichasScreen", "view:TZ-200.pdf"},
            {"images", "user", "push:/download-images, search:IMG", "downloadImagesScreen", "view:IMG-8.png"},
            {"flyers", "user", "push:/download-flyers", "downloadFlyersScreen", "download:primavera.png"},
            {"invoices", "user", "push:/facturas", "facturasScreen", "xml:2"},
            {"users", "admin", "go:/users", "usersScreen", "deleteButton:2"},
            {"new user", "admin", "go:/create-user", "createUserScreen", "saveButton"},
            {"new user, every field refused", "admin", "go:/create-user, click:saveButton", "createUserScreen", "emailFieldError"},
            {"login, both fields refused", "", "click:loginButton", "loginScreen", "emailFieldError"},
            {"edit user", "admin", "go:/users, push:/users/7", "updateUserScreen", "saveButton"},
            {"sheet upload", "admin", "go:/carga", "cargaScreen", "subirArchivosButton"},
            {"image upload", "admin", "go:/carga-img", "cargaImgScreen", "subirArchivosButton"},
            {"flyer administration", "admin", "go:/carga-fly", "cargaFlyScreen", "eliminarButton1"},
            {"viewer", "user", "push:/download-fichas, search:TZ, click:view:TZ-100 Taladro percutor 800 W.pdf", "viewerScreen", "pageLabel"},
            {"menu", "admin", "go:/users, click:menuButton", "usersScreen", "menu:/create-user"},
            {"deleting a user", "admin", "go:/users, click:deleteButton:1021", "usersScreen", "confirmDeleteButton"},
            {"deleting a flyer", "admin", "go:/carga-fly, click:eliminarButton0", "cargaFlyScreen", "confirmarEliminarButton"},
        };
        // The 19 pages run at both sizes, which makes 38 rows with names such as "login at
        // 800x600".
        for (const QSize size : {QSize(800, 600), QSize(1920, 1080)})
            for (const Page &p : pages)
                QTest::addRow("%s at %dx%d", p.name, size.width(), size.height())
                    << QString::fromLatin1(p.role) << QString::fromLatin1(p.steps) << QString::fromLatin1(p.page)
                    << QString::fromLatin1(p.ready) << size;
    }

    void nothingIsCutOrCoveredAtEitherSize()
    {
        QFETCH(QString, role);
        QFETCH(QString, steps);
        QFETCH(QString, page);
        QFETCH(QString, ready);
        QFETCH(QSize, size);

        // The session needs a role even for the login page. There only the application is started,
        // without the sign-in of w.start(), so the login screen stays up.
        Window w(role.isEmpty() ? QStringLiteral("user") : role);
        if (role.isEmpty())
            QVERIFY(w.app.start());
        else
            QVERIFY(w.start());
        QQuickWindow *window = w.app.window();
        window->resize(size);
        // A resize may take effect only after the window system has answered, and the layout has
        // to have the new size before the steps run.
        QTRY_COMPARE(window->contentItem()->size(), QSizeF(size));

        const auto parts = steps.split(QStringLiteral(", "), Qt::SkipEmptyParts);
        for (const QString &step : parts) {
            // Everything after the first colon, since item names contain colons themselves:
            // "click:view:TZ-200.pdf" gives "view:TZ-200.pdf". Steps are split at a comma and a
            // space, so an argument must not contain that pair.
            const QString arg = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("push:")))
                w.app.router().push(arg);
            else if (step.startsWith(QLatin1String("go:")))
                w.app.router().go(arg);
            else if (step.startsWith(QLatin1String("click:"))) {
                // Once the pages have stopped moving, so the click lands where the item is drawn.
                QTRY_VERIFY2(!w.page().isEmpty() && w.shown(arg), qPrintable(arg));
                w.click(arg);
            } else {
                // Whatever is not push, go or click is taken as a search; the field has to exist
                // before text can go into it.
                QTRY_VERIFY(w.find("searchField"));
                w.search(arg);
            }
        }
        // The waits go from the page to its data, then to the pictures and popups, as each depends
        // on the one before.
        QTRY_COMPARE(w.page(), page);
        QTRY_VERIFY2(w.shown(ready), qPrintable(ready));
        QTRY_VERIFY(noPictureLoading(window->contentItem()));
        QTRY_VERIFY(popupsOpened(window));
        // The page has its data and pictures; its layout settles within a few frames.
        QStringList findings;
        // The macro evaluates the walk again on each try, and the assignment inside it keeps the
        // latest findings, so a failure prints what was still wrong at the end. The first walk
        // without findings ends the wait.
        QTRY_VERIFY2((findings = Walker(window).findings()).isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    }

    // A sheet's row holds the place of a picture while its preview is on the way; the preview then
    // takes its own size, and one that fails keeps the placeholder's.
    void aRowHoldsItsPlaceWhileItsPreviewLoads_data()
    {
        QTest::addColumn<FakeAnswer>("preview");
        QTest::addColumn<int>("finalHeight");
        // held() keeps the answer back until the test releases it by the same name. The expected
        // height is the picture's plus 20 for the rest of the row: 240 + 20 = 260 with the
        // preview, 150 + 20 = 170 with the placeholder.
        QTest::newRow("arrives") << FakeAnswer::bytes(previewPng(), "image/png").held("preview") << 240 + 20;
        QTest::newRow("fails") << FakeAnswer::json(R"({"detail":"Not Found"})", 404).held("preview") << 150 + 20;
    }

    void aRowHoldsItsPlaceWhileItsPreviewLoads()
    {
        QFETCH(FakeAnswer, preview);
        QFETCH(int, finalHeight);
        Window w(QStringLiteral("user"));
        w.portal.on("GET", "/vendrales/get_preview/", preview);
        QVERIFY(w.start());
        QVERIFY(w.open("/download-fichas", "downloadFichasScreen"));
        w.search("TZ");
        QTRY_VERIFY(w.shown("view:TZ-200.pdf"));
        QQuickItem *row = w.find("fileRow:TZ-200.pdf");
        QVERIFY(row);
        // The search lists two sheets, so two requests prove that both previews have been asked
        // for and are still waiting when the row is measured.
        QTRY_VERIFY(w.requestsTo("/vendrales/get_preview/").size() == 2);
        QCOMPARE(row->height(), 150.0 + 20);
        QQuickItem *view = w.find("view:TZ-200.pdf");
        // Taken before the release, as it is the position that the failing case must keep.
        const double viewY = view->mapToScene(QPointF(0, 0)).y();

        w.portal.release("preview");
        QTRY_COMPARE(row->height(), double(finalHeight));
        // Only the failing case can require the same position: a preview that arrives makes the
        // row grow from 170 to 260, which may move the button.
        if (finalHeight == 150 + 20)
            QCOMPARE(view->mapToScene(QPointF(0, 0)).y(), viewY);
    }

    // The titles of a long table stay at its top while its rows scroll under them.
    void headersStayWhileTheRowsScroll_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("lastRow");
        // Invoice rows and flyer buttons are numbered from zero, so the last of 40 is 39. The
        // users' buttons carry the user's id, which runs from 1, so theirs is 40.
        QTest::newRow("invoices") << "push:/facturas" << "facturasScreen" << "facturasList" << "facturasHeader" << "xml:39";
        QTest::newRow("flyer administration") << "go:/carga-fly" << "cargaFlyScreen" << "flyersTable" << "flyersHeader"
                                              << "eliminarButton39";
        QTest::newRow("users") << "go:/users" << "usersScreen" << "usersTable" << "heading" << "deleteButton:40";
    }

    void headersStayWhileTheRowsScroll()
    {
        QFETCH(QString, steps);
        QFETCH(QString, page);
        QFETCH(QString, list);
        QFETCH(QString, header);
        QFETCH(QString, lastRow);
        Window w(QStringLiteral("admin"));
        QByteArray invoices = "[", flyers = "[", users = "[";
        for (int i = 1; i <= 40; ++i) {
            // The separator is empty for the first element, and the closing bracket is added when
            // the answers are registered, which keeps the JSON valid.
            const QByteArray n = QByteArray::number(i), sep = i > 1 ? "," : "";
            invoices += sep + "{\"cve_factu\":\"FA\",\"no_fac\":\"" + n
                        + "\",\"falta_fac\":\"2026-01-23\",\"total_fac\":10.5,\"status_fac\":\"Pagada\"}";
            flyers += sep + "{\"nombre\":\"flyer-" + n + ".png\",\"preview\":\"p.png\"}";
            users += sep + "{\"id\":" + n + ",\"email\":\"u" + n
                     + "@tezo.mx\",\"nombre\":\"U\",\"fecha_alta\":\"2024-01-01\",\"fecha_mod\":\"2024-01-02\",\"role\":\"user\"}";
        }
        w.portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(invoices + "]"));
        w.portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(flyers + "]"));
        w.portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(users + "]"));
        QVERIFY(w.start());
        // The prefix is cut off by length: five characters for "push:" and three for "go:".
        if (steps.startsWith(QLatin1String("push:")))
            w.app.router().push(steps.mid(5));
        else
            w.app.router().go(steps.mid(3));
        QTRY_COMPARE(w.page(), page);
        auto *view = qobject_cast<QQuickItem *>(w.find(list));
        QVERIFY(view);
        // All 40 rows have to be in the list first, or jumping to the end would stop at an earlier
        // row.
        QTRY_VERIFY(view->property("count").toInt() >= 40);
        QQuickItem *titles = w.find(header);
        QVERIFY(titles);
        // The header must start at the very top of the list, and the same value is compared again
        // after the scroll.
        const double top = view->mapToScene(QPointF(0, 0)).y();
        QCOMPARE(titles->mapToScene(QPointF(0, 0)).y(), top);

        QMetaObject::invokeMethod(view, "positionViewAtEnd");
        QTRY_VERIFY(w.shown(lastRow));
        // A header that stays put proves nothing unless the rows have moved, so the list must have
        // travelled more than 500 pixels.
        QVERIFY(view->property("contentY").toDouble() > 500);
        QCOMPARE(titles->mapToScene(QPointF(0, 0)).y(), top);
        QVERIFY(titles->isVisible());
    }
};

QTEST_MAIN(WindowSizesTest)
#include "window_sizes_test.moc"

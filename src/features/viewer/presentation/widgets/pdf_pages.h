#pragma once

#include <QObject>
#include <QPointF>
#include <QQuickAsyncImageProvider>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QPdfDocument;
class QPdfSearchModel;

// One PDF for the viewer's pages: its page sizes, its text search and the text a person selects.
// The pages are drawn by PdfPageProvider from the same document, which each drawing holds for as
// long as it takes, so a page still being drawn when the viewer closes has its document.
class PdfPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY loaded)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY loaded)
    // "image://pdfpage/<serial>": page n is this with "/n" after it, drawn at the size asked.
    Q_PROPERTY(QString pageSource READ pageSource NOTIFY loaded)
    // Points of the widest and of the tallest page.
    Q_PROPERTY(QSizeF largestPage READ largestPage NOTIFY loaded)
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY searchChanged)
    // -1 before the first step through the results.
    Q_PROPERTY(int currentResult READ currentResult NOTIFY searchChanged)
    Q_PROPERTY(int currentResultPage READ currentResultPage NOTIFY searchChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    // Goes up whenever highlights or the selection change, for bindings that call the functions below.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    explicit PdfPages(QObject *parent = nullptr);
    ~PdfPages() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    int pageCount() const;
    QString pageSource() const;
    QSizeF largestPage() const { return m_largest; }
    Q_INVOKABLE QSizeF pageSize(int page) const;

    QString searchString() const;
    void setSearchString(const QString &text);
    int resultCount() const;
    int currentResult() const { return m_currentResult; }
    int currentResultPage() const;
    Q_INVOKABLE void searchForward();
    Q_INVOKABLE void searchBack();
    // The places the search found on a page, in points; the current one is flagged.
    Q_INVOKABLE QVariantList highlights(int page) const;

    // The text between two points of one page, in points.
    Q_INVOKABLE void select(int page, QPointF from, QPointF to);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QVariantList selectionRects(int page) const;
    QString selectedText() const { return m_selectedText; }
    Q_INVOKABLE void copySelection() const;

    int revision() const { return m_revision; }

signals:
    void loaded();
    void searchChanged();
    void selectionChanged();
    void revisionChanged();

private:
    void bump();

    QUrl m_source;
    std::shared_ptr<QPdfDocument> m_document;
    quint64 m_serial = 0;
    QSizeF m_largest;
    QPdfSearchModel *m_search = nullptr;
    int m_currentResult = -1;
    int m_selectionPage = -1;
    QList<QRectF> m_selection;
    QString m_selectedText;
    int m_revision = 0;
};

// Draws page n of a PdfPages document at the size asked, off the window's thread, with at most
// about 40 million pixels whatever the page declares.
class PdfPageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "pdfpage";
    static constexpr qint64 kMaxPixels = qint64(40) << 20;
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// A PDF that sends the PDF library round for ever: the viewer gives up on it within a few
// seconds, says it cannot be shown, and opens no PDF again in that run. Pictures and text go on.

#include "documents.h"
#include "features/viewer/infrastructure/document_inspector.h"

#include <QTest>

namespace {

// Two pages whose page tree names itself among its pages.
QByteArray selfNamingPageTree()
{
    QByteArray body = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const auto object = [&](const QByteArray &text) {
        offsets.append(body.size());
        body += QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 2 >>");
    object("<< /Length 40 >>\nstream\nBT /F1 24 Tf 72 720 Td (Hoja) Tj ET    \nendstream");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>");
    const qsizetype xref = body.size();
    body += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        body += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

using Kind = InspectedDocument::Kind;

} // namespace

class PdfLibraryTest : public QObject {
    Q_OBJECT
private slots:
    // One run, in order: the library is given up for the rest of it.
    void aHangingDocumentIsGivenUp()
    {
        QCOMPARE(document_inspector::inspectBytes(documents::pdf({"Antes"}), false).kind, Kind::Pdf);
        QVERIFY(document_inspector::pdfLibraryUsable());

        QCOMPARE(document_inspector::inspectBytes(selfNamingPageTree(), false).kind, Kind::Unreadable);
        QVERIFY(!document_inspector::pdfLibraryUsable());

        // The library's lock is held by the thread that never comes back: no PDF waits for it.
        QCOMPARE(document_inspector::inspectBytes(documents::pdf({"Despues"}), false).kind, Kind::Unreadable);
        QCOMPARE(document_inspector::inspectBytes(documents::png(8, 8), false).kind, Kind::Picture);
        QCOMPARE(document_inspector::inspectBytes("<a>texto</a>", true).kind, Kind::Text);
    }
};

QTEST_MAIN(PdfLibraryTest)
#include "pdf_library_test.moc"

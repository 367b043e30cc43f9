// PDFs on which the PDF library loops for ever or stops the process: the check that runs apart
// gives up on them, the viewer says they cannot be shown, and the next PDF opens as before.

#include "documents.h"
#include "features/viewer/infrastructure/document_inspector.h"
#include "trap_pdf.h"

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
    void whatTheLibraryCannotOpenIsNotShown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a page tree that names itself") << selfNamingPageTree();
        QTest::newRow("a trap in the library") << QByteArray(reinterpret_cast<const char *>(kTrapPdf), int(kTrapPdf_len));
    }
    void whatTheLibraryCannotOpenIsNotShown()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(document_inspector::inspectBytes(bytes, false).kind, Kind::Unreadable);
        // This process and the library go on.
        const InspectedDocument next = document_inspector::inspectBytes(documents::pdf({"Uno", "Dos"}), false);
        QCOMPARE(next.kind, Kind::Pdf);
        QCOMPARE(next.pages, 2);
    }
};

QTEST_MAIN(PdfLibraryTest)
#include "pdf_library_test.moc"

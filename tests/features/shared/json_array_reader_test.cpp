/*
 * Compares the element-by-element array reader with a bounded parse of the whole text. readAll
 * drives the reader to its end and gathers the elements into one array, or gives nothing on
 * refusal; the test then holds that against json_read::parseBounded, which decides what is right,
 * so the rows carry no expected result. A separate test covers an element that costs too much in
 * the middle of a list.
 */
#include "features/shared/infrastructure/portal/json_array_reader.h"
#include "features/shared/infrastructure/portal/json_read.h"

#include <QTest>

#include <string>

// The reader must say yes and no exactly where a parse of the whole text does, and give the
// same elements in the same order.
class JsonArrayReaderTest : public QObject {
    Q_OBJECT

    // The whole text as the reader saw it: its elements as one array, or nothing.
    static std::optional<nlohmann::json> readAll(const std::string &text)
    {
        JsonArrayReader reader(text);
        nlohmann::json all = nlohmann::json::array(), element;
        for (;;) {
            switch (reader.next(element)) {
            case JsonArrayReader::Step::Element:
                all.push_back(element);
                break;
            case JsonArrayReader::Step::End:
                // Asks once more after the end, and below after a failure, because both states
                // must be final. The marker texts make a reader that goes on fail the comparison.
                if (reader.next(element) != JsonArrayReader::Step::End)
                    return nlohmann::json("<not at its end after the end>");
                return all;
            case JsonArrayReader::Step::Invalid:
                if (reader.next(element) != JsonArrayReader::Step::Invalid)
                    return nlohmann::json("<went on after a failure>");
                return std::nullopt;
            }
        }
    }

private slots:
    void agreesWithAWholeParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A byte order mark is accepted at the very start and nowhere else. Some literals are
        // split after \xBF because a hex escape would swallow the digit that follows.
        const char *texts[] = {
            // accepted
            "[]", " [ ] ", "\xEF\xBB\xBF[1]", "\xEF\xBB\xBF \n[1]\r\n\t", "[1,2,3]", "[ 1 , 2 ]",
            "[{\"a\":[1,{\"b\":\"]\"}]},\"x,y\",[[]],{}]", "[\"\\\"]\", \"\\\\\", \"\\\\\\\"\", \"}{\", \"[,\"]",
            "[null,true,false,-0.5e3,\"\\u00e9\"]", "[[1,2],[3,[4,[5]]]]", "[{\"a\":1,\"a\":2}]",
            // refused
            "", " ", "1", "{}", "\"[1]\"", "[", "[1", "[1,", "[1,]", "[,1]", "[,]", "[1 2]", "[1]]",
            "[1] x", "[1}", "[{]", "[{\"a\":1]}", "[[1,2]", "[\"1]", "[\"\\\"]", "[\"\\",
            " \xEF\xBB\xBF[1]", "\xEF\xBB[1]", "[\xEF\xBB\xBF" "1]", "[1,\xEF\xBB\xBF" "2]", "[\xEF]",
            "[1,\x01]", "[\"a\x01\"]", "[\"\xff\"]", "[tru]", "[01]", "[1,/*c*/2]", "[1\v]",
        };
        for (const char *t : texts)
            QTest::newRow(QByteArray(t).toPercentEncoding(" []{},:\"").constData()) << QByteArray(t);
        // The length is given because a C string would end at the NUL.
        QTest::newRow("nul inside a string") << QByteArray("[\"a\0b\"]", 7);
        QTest::newRow("nul between elements") << QByteArray("[1,\0 2]", 7);
        QTest::newRow("nul after an element") << QByteArray("[1\0]", 4);
        QTest::newRow("nul after the array") << QByteArray("[1]\0x", 5);
        const auto nested = [](std::size_t depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        QTest::newRow("nested to the limit") << nested(json_read::kMaxDepth);
        QTest::newRow("nested past the limit") << nested(json_read::kMaxDepth + 1);
        // The outer array adds one level, so an element at the limit itself goes one past it.
        QTest::newRow("an element nested past the limit") << "[1," + nested(json_read::kMaxDepth) + "]";
    }
    void agreesWithAWholeParse()
    {
        QFETCH(QByteArray, text);
        const std::string bytes = text.toStdString();
        const nlohmann::json whole = json_read::parseBounded(bytes);
        const std::optional<nlohmann::json> read = readAll(bytes);
        // A valid text that is not an array, such as {} or 1, must be refused by the reader too.
        if (whole.is_discarded() || !whole.is_array()) {
            QVERIFY2(!read, read ? read->dump().c_str() : "");
        } else {
            QVERIFY(read);
            QCOMPARE(QByteArray::fromStdString(read->dump()), QByteArray::fromStdString(whole.dump()));
        }
    }

    // Each element is held to what a parse may cost; one past it ends the list there, and the
    // elements before it were read.
    void anElementPastTheBudgetEndsTheList()
    {
        // 4,194,304 times "{}," is 12 MiB of text; the last comma then becomes the closing
        // bracket.
        QByteArray costly = '[' + QByteArray("{},").repeated(4 << 20);
        costly.back() = ']';
        const std::string text = ("[1," + costly + ",2]").toStdString();
        JsonArrayReader reader(text);
        nlohmann::json element;
        QCOMPARE(reader.next(element), JsonArrayReader::Step::Element);
        QVERIFY(element == nlohmann::json(1));
        // The cheap first element has been delivered by now, and the 2 after the costly one is not
        // reached.
        QCOMPARE(reader.next(element), JsonArrayReader::Step::Invalid);
    }
};

QTEST_GUILESS_MAIN(JsonArrayReaderTest)
#include "json_array_reader_test.moc"

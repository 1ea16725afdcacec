// The printout's layout drawn onto a canvas that records every call: page
// arithmetic, positions, drawing order and the rows' moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/page_layout.h"

namespace {

// Encodes UTF-16 as UTF-8, so the recorded calls compare directly with the narrow string literals
// of the tests. Each branch puts the top bits into the lead byte and six bits into each byte after
// it: В is 0x412, giving 0xC0 | 0x10 = 0xD0 and 0x80 | 0x12 = 0x92.
std::string utf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair becomes one code point, and the ++i inside consumes the second half so
        // that the loop doesn't encode it again. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. A high half that ends the text has no partner and takes the three-byte branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One line per call: "font 48", "text 3 -120 Время", "pen 1", "line 0 -120 1704 -120", "page".
class RecordingCanvas : public print::Canvas {
public:
    explicit RecordingCanvas(Device device) : device_(device) {}

    std::vector<std::string> calls;
    // Counts the calls of device(), so a test can require that one layout asks for the page's
    // measures once.
    int deviceQueries = 0;

    Device device() override
    {
        ++deviceQueries;
        return device_;
    }
    void setFontHeight(int height) override { calls.push_back("font " + std::to_string(height)); }
    // Odd widths, so that the title's halving shows its truncation.
    int textWidth(std::u16string_view text) override { return 7 * int(text.size()) + 1; }
    void drawText(int x, int y, std::u16string_view text) override
    {
        calls.push_back("text " + std::to_string(x) + " " + std::to_string(y) + " " + utf8(text));
    }
    void setPenWidth(int width) override { calls.push_back("pen " + std::to_string(width)); }
    void drawLine(int x1, int y1, int x2, int y2) override
    {
        calls.push_back("line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                        std::to_string(y2));
    }
    void newPage() override { calls.push_back("page"); }

    // Splits the log at the "page" entries. The list starts with one empty page, as a print job
    // does, so n page breaks give n + 1 pages and a canvas without calls still gives one empty
    // string. Each call ends in a newline, which lets the tests compare or search whole calls.
    std::vector<std::string> pages() const
    {
        std::vector<std::string> out(1);
        for (const std::string& c : calls)
            if (c == "page")
                out.emplace_back();
            else
                out.back() += c + "\n";
        return out;
    }

private:
    Device device_;
};

// Rows of four fields; cells read "<field name> <row number>" unless given.
class TableRows : public print::RowSource {
public:
    std::vector<std::array<std::u16string, 4>> rows;
    // -1 means no current row. cellText() then throws out of rows.at(), so a layout that reads a
    // cell before first() fails the test.
    int current = -1;
    std::vector<std::string> moves;
    // Rows the first move drops (a new record given up).
    int droppedByFirst = 0;

    // The numbers start at 1, so row r of the printout reads "NameDis r". The digits are ASCII, so
    // widening them char by char gives correct UTF-16.
    static TableRows numbered(int n)
    {
        TableRows t;
        for (int r = 1; r <= n; ++r) {
            const std::string digits = std::to_string(r);
            const std::u16string i(digits.begin(), digits.end());
            t.rows.push_back({u"NameDis " + i, u"Prepod " + i, u"WeekDay " + i, u"DisTime " + i});
        }
        return t;
    }

    int count() override { return int(rows.size()); }
    // The rows are dropped from the end before the position is set, so count() gives a smaller
    // number after this call than before it. droppedByFirst must not exceed the row count, because
    // the subtraction is unsigned. An emptied table goes back to -1.
    void first() override
    {
        moves.push_back("first");
        rows.resize(rows.size() - size_t(droppedByFirst));
        current = rows.empty() ? -1 : 0;
    }
    // The move is logged even when it goes nowhere. On the last row the position stays put, so
    // cells read after one move too many would repeat that row and not throw.
    void next() override
    {
        moves.push_back("next");
        if (current + 1 < int(rows.size()))
            ++current;
    }
    std::u16string cellText(int field) override { return rows.at(size_t(current)).at(size_t(field)); }
};

// 254 pixels per inch: a pixel is a tenth of a millimetre. 210 x 48 mm holds
// (480 - 300) / 36 = 5 rows a page.
constexpr print::Canvas::Device kSmallPage{2100, 480, 254, 254};
constexpr int kRowsPerPage = 5;
// Pairs of field index and column width in grid pixels, left to right. The expected positions
// count three units to a pixel: 300, 120, 90 and 57 put the vertical rules at 900, 1260, 1530 and
// 1701.
constexpr print::GridColumns kGrid{{{0, 300}, {1, 120}, {2, 90}, {3, 57}}};

// Must format exactly as RecordingCanvas::drawLine does, since expected and recorded calls are
// compared as strings.
std::string line(int x1, int y1, int x2, int y2)
{
    return "line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
           std::to_string(y2);
}

std::string text(int x, int y, const std::string& t) { return "text " + std::to_string(x) + " " + std::to_string(y) + " " + t; }

// A page's head: the title, the column titles in their fixed order and the
// top rule at depth 120.
std::string head(const std::string& title, int titleX, const std::array<int, 4>& textX, int ruleEnd)
{
    // Depths grow downwards as negative y. The order is part of the expectation: the big font is
    // set before the title, the small one before the column titles, and the pen once before the
    // page's first rule.
    return "font 48\n" + text(titleX, -20, title) + "\nfont 36\n" + text(textX[0], -120, "Наименование дисциплины") +
           "\n" + text(textX[1], -120, "Преподаватель") + "\n" + text(textX[2], -120, "День недели") + "\n" +
           text(textX[3], -120, "Время") + "\npen 1\n" + line(0, -120, ruleEnd, -120) + "\n";
}

// What closes a page: the bottom rule, running 3 units past the last vertical rule, then the left
// edge and the four column rules, drawn from the top rule down to the same depth. That depth is
// one row height (36) below the last row's, so a page with a single row at 156 closes at 192.
std::string foot(int depth, const std::array<int, 4>& rules)
{
    std::string out = line(0, -depth, rules[3] + 3, -depth) + "\n" + line(0, -120, 0, -depth) + "\n";
    for (int x : rules)
        out += line(x, -120, x, -depth) + "\n";
    return out;
}

// Sizes are in tenths of a millimetre but cut to whole millimetres first: 9917 pixels at 1200 dpi
// are 209.9 mm, so 2090 and not 2099.
TEST(PageLayout, PageSizeTruncatesToWholeMillimetres)
{
    struct Case {
        print::Canvas::Device device;
        int width, height;
    } const cases[] = {
        {{9917, 14033, 1200, 1200}, 2090, 2970},  // A4 at 1200 dpi: 209.9 mm wide
        {{2550, 3300, 300, 300}, 2150, 2790},     // Letter: 215.9 x 279.4 mm
        {{4960, 3508, 600, 300}, 2090, 2970},     // each side by its own resolution
        {{2100, 480, 254, 254}, 2100, 480},
    };
    for (const Case& c : cases) {
        const print::PageSize size = print::pageSizeOf(c.device);
        EXPECT_EQ(size.width, c.width) << c.device.widthPixels;
        EXPECT_EQ(size.height, c.height) << c.device.heightPixels;
    }
    // A resolution of zero would be a divisor, so it has to surface as a PrintError.
    EXPECT_THROW(print::pageSizeOf({2100, 2970, 0, 254}), print::PrintError);
}

// The rows are counted only after first(), so that move happens even for an empty source. After it
// nothing is drawn and no page is begun, which leaves the page the job opened with.
TEST(PageLayout, NoRowsLeaveTheJobsFirstPageEmpty)
{
    RecordingCanvas canvas(kSmallPage);
    TableRows rows;
    print::layOutTimetable(canvas, rows, u"ИВТ-21", kGrid);
    EXPECT_EQ(canvas.deviceQueries, 1);
    EXPECT_EQ(canvas.calls, std::vector<std::string>{});
    EXPECT_EQ(rows.moves, std::vector<std::string>{"first"});
}

// Rebuilds the whole call log of every page and compares it as one string, so an extra, missing or
// reordered call fails as surely as a wrong position.
TEST(PageLayout, RowsFillPagesInOrder)
{
    struct Case {
        const char* name;
        int rows;
        std::vector<int> rowsOnPage;
    } const cases[] = {
        {"one row", 1, {1}},
        {"a full page (N = R)", kRowsPerPage, {kRowsPerPage}},
        {"one more (N = R + 1)", kRowsPerPage + 1, {kRowsPerPage, 1}},
        {"three full pages", 3 * kRowsPerPage, {kRowsPerPage, kRowsPerPage, kRowsPerPage}},
    };
    // Each text starts 3 units right of the rule before it: 0 + 3, 900 + 3, 1260 + 3, 1530 + 3.
    const std::array<int, 4> textX{3, 903, 1263, 1533};
    const std::array<int, 4> rules{900, 1260, 1530, 1701};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCanvas canvas(kSmallPage);
        TableRows rows = TableRows::numbered(c.rows);
        print::layOutTimetable(canvas, rows, u"G", kGrid);

        const std::vector<std::string> pages = canvas.pages();
        ASSERT_EQ(pages.size(), c.rowsOnPage.size());
        // Runs on across the pages, so the second page of six rows must begin with "NameDis 6".
        int row = 0;
        for (size_t p = 0; p < pages.size(); ++p) {
            // "Группа G" has 8 characters and measures 7 * 8 + 1 = 57 units. Its truncated half,
            // 28, is taken from the page's middle at 1050, so the title starts at 1022. The rules
            // end at 1701 + 3 = 1704.
            std::string expected = head("Группа G", 1050 - 57 / 2, textX, 1704);
            // The first row lies one row height below the top rule: 120 + 36.
            int depth = 156;
            for (int j = 0; j < c.rowsOnPage[p]; ++j, depth += 36) {
                const std::string n = std::to_string(++row);
                const char* fields[] = {"NameDis ", "Prepod ", "WeekDay ", "DisTime "};
                // Each cell is followed by a rule at the row's own depth, drawn from the left edge
                // again and ending 3 units past that cell's column: 903, 1263, 1533 and then 1704.
                for (int k = 0; k < 4; ++k)
                    expected += text(textX[size_t(k)], -depth, fields[k] + n) + "\n" +
                                line(0, -depth, rules[size_t(k)] + 3, -depth) + "\n";
            }
            // The loop has already moved depth one row past the last: five rows leave 156 + 5 * 36
            // = 336.
            expected += foot(depth, rules);
            EXPECT_EQ(pages[p], expected) << "page " << p + 1;
        }
        // One move to the first row, one past each printed row; the last row is current.
        EXPECT_EQ(rows.moves.size(), size_t(c.rows + 1));
        // The move after the last printed row has nowhere to go, so the source stays on that row.
        EXPECT_EQ(rows.current, c.rows - 1);
    }
}

// The vertical rules depend on the rows of their own page: the sixth row stands alone, so they
// stop at 156 + 36 = 192 and not at a full page's 336.
TEST(PageLayout, SecondPageOfRPlusOneRunsItsVerticalRulesFrom120To192)
{
    RecordingCanvas canvas(kSmallPage);
    TableRows rows = TableRows::numbered(kRowsPerPage + 1);
    print::layOutTimetable(canvas, rows, u"G", kGrid);
    const std::string last = canvas.pages().at(1);
    EXPECT_NE(last.find(text(3, -156, "NameDis 6")), std::string::npos) << last;
    EXPECT_NE(last.find(line(0, -120, 0, -192)), std::string::npos) << last;
    EXPECT_NE(last.find(line(1701, -120, 1701, -192)), std::string::npos) << last;
    // The row before the page break must not be repeated after it.
    EXPECT_EQ(last.find("NameDis 5"), std::string::npos) << last;
}

// A cell and its width travel with the grid's column, while the four titles keep their fixed order
// and only take over the new positions. With the teacher in front, the first column is 3 * 120 =
// 360 wide and holds "Prepod 1" under the title "Наименование дисциплины".
TEST(PageLayout, ColumnsFollowTheGridTitlesKeepTheirOrder)
{
    struct Case {
        const char* name;
        print::GridColumns grid;
        std::array<int, 4> textX;     // titles and cells
        std::array<int, 4> rules;     // vertical rules
        std::array<const char*, 4> cells;  // first row, left to right
    } const cases[] = {
        {"widened by 30 pixels: 90 units", {{{0, 300}, {1, 150}, {2, 90}, {3, 57}}},
         {3, 903, 1353, 1623}, {900, 1350, 1620, 1791}, {"NameDis 1", "Prepod 1", "WeekDay 1", "DisTime 1"}},
        {"teacher moved to the front", {{{1, 120}, {0, 300}, {2, 90}, {3, 57}}},
         {3, 363, 1263, 1533}, {360, 1260, 1530, 1701}, {"Prepod 1", "NameDis 1", "WeekDay 1", "DisTime 1"}},
        {"time first, day last", {{{3, 57}, {0, 300}, {1, 120}, {2, 90}}},
         {3, 174, 1074, 1434}, {171, 1071, 1431, 1701}, {"DisTime 1", "NameDis 1", "Prepod 1", "WeekDay 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCanvas canvas(kSmallPage);
        TableRows rows = TableRows::numbered(1);
        print::layOutTimetable(canvas, rows, u"G", c.grid);
        std::string expected = head("Группа G", 1050 - 57 / 2, c.textX, c.rules[3] + 3);
        for (size_t k = 0; k < 4; ++k)
            expected += text(c.textX[k], -156, c.cells[k]) + "\n" + line(0, -156, c.rules[k] + 3, -156) + "\n";
        expected += foot(192, c.rules);
        ASSERT_EQ(canvas.pages().size(), 1u);
        EXPECT_EQ(canvas.pages()[0], expected);
    }
}

TEST(PageLayout, RowsPrintAsTheSourceGivesThem)
{
    // A search result: only the found rows, in the grid's order, and an empty
    // (null) cell still ruled like the others.
    RecordingCanvas canvas(kSmallPage);
    TableRows rows;
    rows.rows = {{u"Физика", u"Волков С.М.", u"", u"8:30:00"}, {u"Алгебра", u"Волков С.М.", u"Среда", u""}};
    print::layOutTimetable(canvas, rows, u"G", kGrid);
    const std::string page = canvas.pages().at(0);
    const std::vector<std::string> expected{
        text(3, -156, "Физика"),    text(903, -156, "Волков С.М."), text(1263, -156, ""),
        line(0, -156, 1533, -156),  text(1533, -156, "8:30:00"),    text(3, -192, "Алгебра"),
        text(1263, -192, "Среда"),  text(1533, -192, ""),           line(0, -192, 1704, -192),
        line(0, -228, 1704, -228)};
    // The search resumes at the previous match, so the listed calls must appear in this order,
    // though others may stand between them.
    size_t at = 0;
    for (const std::string& call : expected) {
        // The added newline ties the match to the end of a call. Without it the empty cell's "text
        // 1263 -156 " would also match a cell with words in it.
        at = page.find(call + "\n", at);
        ASSERT_NE(at, std::string::npos) << call << "\n" << page;
    }
}

// The half is cut before it is subtracted: 57 / 2 = 28 gives 1022 and 64 / 2 = 32 gives 1018. The
// 407-character title is 2850 units wide and starts at 1050 - 1425 = -375, neither clipped nor
// moved to the edge.
TEST(PageLayout, TitleCentresWithTruncatingHalves)
{
    struct Case {
        const char* name;
        std::u16string group;
        int x;
    } const cases[] = {
        // "Группа " is 7 characters: a title of n characters is 7n + 1 units wide.
        {"short", u"G", 1050 - 57 / 2},
        {"even length", u"GG", 1050 - 64 / 2},
        {"wider than the page starts left of it", std::u16string(400, u'Ш'), 1050 - (7 * 407 + 1) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCanvas canvas(kSmallPage);
        TableRows rows = TableRows::numbered(1);
        print::layOutTimetable(canvas, rows, c.group, kGrid);
        // Entry 0 is the font call, so the title is entry 1.
        EXPECT_EQ(canvas.calls.at(1), text(c.x, -20, "Группа " + utf8(c.group)));
    }
}

TEST(PageLayout, RowsAreCountedAfterTheFirstMove)
{
    // A new record given up by the first move is not printed, and the last
    // row does not print twice.
    RecordingCanvas canvas(kSmallPage);
    TableRows rows = TableRows::numbered(kRowsPerPage + 1);
    // Six rows become five, exactly one page. A count taken before the move would open a second
    // page, and since next() stays on the last row, that page would show "NameDis 5" again.
    rows.droppedByFirst = 1;
    print::layOutTimetable(canvas, rows, u"G", kGrid);
    ASSERT_EQ(canvas.pages().size(), 1u);
    EXPECT_NE(canvas.pages()[0].find("NameDis 5"), std::string::npos);
    EXPECT_EQ(canvas.pages()[0].find("NameDis 6"), std::string::npos);
    EXPECT_NE(canvas.pages()[0].find(line(0, -120, 0, -336)), std::string::npos);
}

// The room for rows is checked before first() as well as before drawing, so a refused layout
// leaves the source where it was. At 100 pixels, or 10 mm, the room is negative (100 - 300), which
// must be refused just like zero rows.
TEST(PageLayout, APageWithoutRoomForARowIsAnErrorBeforeAnyDrawing)
{
    // 339 pixels are 33 whole millimetres: (330 - 300) / 36 = 0 rows.
    for (int heightPixels : {339, 300, 100}) {
        RecordingCanvas canvas({2100, heightPixels, 254, 254});
        TableRows rows = TableRows::numbered(3);
        EXPECT_THROW(print::layOutTimetable(canvas, rows, u"G", kGrid), print::PrintError) << heightPixels;
        EXPECT_TRUE(canvas.calls.empty());
        EXPECT_TRUE(rows.moves.empty());
    }
    // 340 pixels are 34 mm, and (340 - 300) / 36 = 1, so two rows take two pages.
    RecordingCanvas canvas({2100, 340, 254, 254});  // exactly one row
    TableRows rows = TableRows::numbered(2);
    print::layOutTimetable(canvas, rows, u"G", kGrid);
    EXPECT_EQ(canvas.pages().size(), 2u);
}

}  // namespace

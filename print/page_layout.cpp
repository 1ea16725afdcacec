/*
 * Draws a ruled four-column table onto a canvas, page by page. The device's pixels become a page
 * size in tenths of a millimetre, which sets the rows per page, while the grid's widths become x
 * positions that stay the same on every page. Rows are read once, in a single pass during drawing,
 * so a row's cells must be fetched before the source moves on.
 */
#include "print/page_layout.h"

#include <cstdint>

namespace print {

namespace {

// Tenths of a millimetre unless said otherwise.
constexpr int kTopMargin = 100;
constexpr int kBottomMargin = 200;
constexpr int kRowHeight = 36;
constexpr int kTitleDepth = 20;
constexpr int kHeaderDepth = kTopMargin + 20;
constexpr int kFirstRowDepth = kHeaderDepth + kRowHeight;
constexpr int kTitleFontHeight = 48;
constexpr int kTableFontHeight = 36;
constexpr int kCellInset = 3;
constexpr int kWidthScale = 3;  // per pixel of grid column width
constexpr int kPenWidth = 1;

// In this order whatever the order of the grid's columns.
constexpr std::array<std::u16string_view, 4> kColumnTitles{
    u"Наименование дисциплины",
    u"Преподаватель",
    u"День недели",
    u"Время",
};

// Whole millimetres of pixels / dpi * 25.4, truncated, in tenths.
int tenthsOf(int pixels, int dpi)
{
    if (pixels <= 0 || dpi <= 0)
        throw PrintError("Принтер не сообщил размер листа");
    // The product is taken in 64 bits so it cannot overflow. Dividing before the final * 10 drops
    // the part millimetre: 4960 pixels at 600 dpi give 209, hence 2090.
    return int(int64_t(pixels) * 254 / (int64_t(dpi) * 10)) * 10;
}

// Where a table's columns stand: vertical rules and text positions.
struct Columns {
    std::array<int, 4> rightRule{};  // 3·Sk
    std::array<int, 4> textX{};      // 3 + 3·S(k-1)

    explicit Columns(const GridColumns& grid)
    {
        int sum = 0;
        for (size_t k = 0; k < grid.size(); ++k) {
            // The text position uses the sum before this column is added, the rule the sum after
            // it: widths 100 and 50 give texts at 3 and 303, rules at 300 and 450.
            textX[k] = kCellInset + kWidthScale * sum;
            sum += grid[k].width;
            rightRule[k] = kWidthScale * sum;
        }
    }
    // Horizontal rules end at the text position after the last column they
    // cover: 3 units past that column's vertical rule.
    int ruleEnd(size_t k) const { return kCellInset + rightRule[k]; }
    int tableRuleEnd() const { return ruleEnd(3); }
};

}  // namespace

std::u16string printoutTitle(std::u16string_view group)
{
    return std::u16string(u"Группа ") + std::u16string(group);
}

PageSize pageSizeOf(const Canvas::Device& device)
{
    return {tenthsOf(device.widthPixels, device.dpiX), tenthsOf(device.heightPixels, device.dpiY)};
}

void layOutTimetable(Canvas& canvas, RowSource& rows, std::u16string_view group, const GridColumns& grid)
{
    const PageSize page = pageSizeOf(canvas.device());
    // A height of 2970 gives 2670 / 36 = 74 rows. Below 336 the result is zero or negative, which
    // must be stopped before perPage divides the total.
    const int perPage = (page.height - kTopMargin - kBottomMargin) / kRowHeight;
    if (perPage <= 0)
        throw PrintError("Лист принтера слишком мал: на нём не помещается ни одной строки таблицы");

    rows.first();
    const int total = rows.count();
    // Rounds up: 75 rows at 74 a page make 2 pages. No rows make no pages, so nothing is drawn,
    // not even the title.
    const int pages = total / perPage + (total % perPage != 0 ? 1 : 0);
    const Columns columns(grid);
    const std::u16string title = printoutTitle(group);

    int printed = 0;
    for (int p = 1; p <= pages; ++p) {
        // Set before textWidth, which measures in the current font, and again on each page because
        // the table leaves its smaller font behind.
        canvas.setFontHeight(kTitleFontHeight);
        canvas.drawText(page.width / 2 - canvas.textWidth(title) / 2, -kTitleDepth, title);

        canvas.setFontHeight(kTableFontHeight);
        for (size_t k = 0; k < kColumnTitles.size(); ++k)
            canvas.drawText(columns.textX[k], -kHeaderDepth, kColumnTitles[k]);

        canvas.setPenWidth(kPenWidth);
        canvas.drawLine(0, -kHeaderDepth, columns.tableRuleEnd(), -kHeaderDepth);

        int depth = kFirstRowDepth;
        for (int j = 1; j <= perPage && printed < total; ++j, ++printed) {
            for (size_t k = 0; k < grid.size(); ++k) {
                canvas.drawText(columns.textX[k], -depth, rows.cellText(grid[k].field));
                canvas.drawLine(0, -depth, columns.ruleEnd(k), -depth);
            }
            rows.next();
            depth += kRowHeight;
        }
        // depth is now one row past the last one drawn, so this closes the table's bottom, and the
        // vertical rules below stop here on a short last page too.
        canvas.drawLine(0, -depth, columns.tableRuleEnd(), -depth);

        canvas.drawLine(0, -kHeaderDepth, 0, -depth);
        for (size_t k = 0; k < grid.size(); ++k)
            canvas.drawLine(columns.rightRule[k], -kHeaderDepth, columns.rightRule[k], -depth);

        if (p < pages)
            canvas.newPage();
    }
}

}  // namespace print

// Skin building and text resolution of the window framework, for comparing
// later changes. Run: build/bench-bin/WindowFrameworkBench
#include <benchmark/benchmark.h>

#include <string>

#include "UIlib.h"
#include "SkinPreview.h"

#include <cairo.h>

namespace {

using namespace DuiLib;

// Counts the root layout and the rows too, not just the controls inside the rows.
constexpr int kControls = 500;

// A skin of kControls controls (rows of labels, buttons, options and edits
// in layouts), every text a text id, and the language file for them.
std::wstring MakeSkin() {
    std::wstring xml = L"<Window size=\"800,600\"><VerticalLayout name=\"root\">";
    // Starts at 1 for the root. A full row adds five, itself and four children, so 99 rows bring
    // it to 496; the last row then gets only c497, c498 and c499. That makes 1 root, 100 rows and
    // 399 children.
    int made = 1;
    for (int row = 0; made < kControls; ++row) {
        xml += L"<HorizontalLayout height=\"24\" name=\"row" + std::to_wstring(row) + L"\">";
        ++made;
        static const wchar_t* kinds[] = {L"Label", L"Button", L"Option", L"Edit"};
        for (int i = 0; i < 4 && made < kControls; ++i, ++made) {
            // The running count is the name, so the first child is c2 and the numbers taken by
            // rows are skipped: row 0 holds c2 to c5, row 1 holds c7 to c10. The benchmarks look
            // up c2 and c499, so a change to the counting must keep both.
            std::wstring id = std::to_wstring(made);
            xml += L"<" + std::wstring(kinds[i]) + L" name=\"c" + id + L"\" text=\"id_t" + id +
                   L"\" tooltip=\"id_t" + id + L"\" width=\"40\" textcolor=\"#FF112233\" padding=\"1,1,1,1\"";
            // Only options get a group. Rows eight apart share one: rows 3 and 99 both use g3.
            if (i == 2) xml += L" group=\"g" + std::to_wstring(row % 8) + L"\"";
            xml += L"/>";
        }
        xml += L"</HorizontalLayout>";
    }
    xml += L"</VerticalLayout></Window>";
    return xml;
}

// Covers ids 0 to 500, a few more than the skin uses, so each id in the skin has an entry. The
// prefix makes two languages differ in every value.
std::string MakeLanguage(const char* prefix) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Res>";
    for (int i = 0; i <= kControls; ++i)
        xml += "<Text id=\"id_t" + std::to_string(i) + "\" value=\"" + prefix + " " + std::to_string(i) + "\"/>";
    return xml + "</Res>";
}

void BM_BuildSkin500(benchmark::State& state) {
    std::wstring skin = MakeSkin();
    std::string lang = MakeLanguage("text");
    CResourceManager::GetInstance().LoadLanguageFromMemory(lang.data(), lang.size(), L"bench");
    for (auto _ : state) {
        // Manager and builder are new in each pass, so parsing the markup, building the tree and
        // tearing it down are all timed.
        CPaintManagerUI pm;
        CDialogBuilder builder;
        CControlUI* root = builder.Create(STRINGorID(skin.c_str()), nullptr, nullptr, &pm);
        if (!root) {
            state.SkipWithError("skin did not build");
            break;
        }
        pm.AttachDialog(root);
        // c499 is the last control made, so finding it involves the whole skin's naming;
        // DoNotOptimize keeps the lookup from being dropped.
        benchmark::DoNotOptimize(pm.FindControl(L"c499"));
    }
    state.SetItemsProcessed(state.iterations() * kControls);
}
BENCHMARK(BM_BuildSkin500)->Unit(benchmark::kMicrosecond);

void BM_RebuildFromKeptSkin500(benchmark::State& state) {
    std::wstring skin = MakeSkin();
    // Lives outside the loop because it keeps the markup parsed by the first Create. The Create
    // without a skin builds from that, so the gap to BM_BuildSkin500 is roughly the cost of
    // parsing.
    CDialogBuilder builder;
    CPaintManagerUI first;
    first.AttachDialog(builder.Create(STRINGorID(skin.c_str()), nullptr, nullptr, &first));
    for (auto _ : state) {
        CPaintManagerUI pm;
        pm.AttachDialog(builder.Create(nullptr, &pm));
    }
    state.SetItemsProcessed(state.iterations() * kControls);
}
BENCHMARK(BM_RebuildFromKeptSkin500)->Unit(benchmark::kMicrosecond);

void BM_ResolveTexts500(benchmark::State& state) {
    std::wstring skin = MakeSkin();
    std::string en = MakeLanguage("english"), de = MakeLanguage("deutsch");
    CResourceManager::GetInstance().LoadLanguageFromMemory(en.data(), en.size(), L"en");
    CPaintManagerUI pm;
    CDialogBuilder builder;
    pm.AttachDialog(builder.Create(STRINGorID(skin.c_str()), nullptr, nullptr, &pm));
    // Loaded after the tree is built with the English texts and before timing starts, so the loop
    // measures looking up texts on an existing tree, not parsing the language file.
    CResourceManager::GetInstance().LoadLanguageFromMemory(de.data(), de.size(), L"de");
    for (auto _ : state) {
        pm.ReloadText();  // every text and tool tip of the tree, looked up again
        benchmark::DoNotOptimize(pm.FindControl(L"c2")->GetText());
    }
    state.SetItemsProcessed(state.iterations() * kControls);
}
BENCHMARK(BM_ResolveTexts500)->Unit(benchmark::kMicrosecond);

// A full paint of a shipped window (images decoded once, as in a running
// client) against the floor of the same surface filled with one colour.
void PaintShipped(benchmark::State& state, const wchar_t* xml) {
    jov::skinpreview::Preview preview;
    std::string error;
    if (!preview.Load({JOV_SKIN_DIR, xml, L"en"}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    cairo_surface_destroy(preview.Render());  // decode the skin's images
    // Render hands over a surface that the caller must destroy; its release is part of the time,
    // as it is in FillFloor.
    for (auto _ : state) cairo_surface_destroy(preview.Render());
    // Taken from the loaded window, so the report shows whether the fixed size given to the
    // matching floor still agrees with it.
    state.counters["pixels"] = preview.Width() * preview.Height();
    DuiLib::CPaintManagerUI::Term();
}

void FillFloor(benchmark::State& state, int width, int height) {
    for (auto _ : state) {
        // Creating and freeing the surface stay inside the loop, to match what a Render costs at
        // the least.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.11, 0.11, 0.11);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    state.counters["pixels"] = width * height;
}

void BM_PaintMainWindow(benchmark::State& state) { PaintShipped(state, L"SkinXml/GamesMainWindow/GamesManagerWindow.xml"); }
BENCHMARK(BM_PaintMainWindow)->Unit(benchmark::kMicrosecond);
// 1200 x 760 is 912,000 pixels. If the window's size changes in its skin, change this too, or the
// two times no longer compare.
void BM_PaintMainWindowFloor(benchmark::State& state) { FillFloor(state, 1200, 760); }
BENCHMARK(BM_PaintMainWindowFloor)->Unit(benchmark::kMicrosecond);
void BM_PaintLoginWindow(benchmark::State& state) { PaintShipped(state, L"SkinXml/VYLLogin/LoginWindow.xml"); }
BENCHMARK(BM_PaintLoginWindow)->Unit(benchmark::kMicrosecond);
void BM_PaintLoginWindowFloor(benchmark::State& state) { FillFloor(state, 400, 490); }
BENCHMARK(BM_PaintLoginWindowFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

// The usual library options work: --benchmark_filter=BM_Paint runs just the two windows and their
// floors.
BENCHMARK_MAIN();

/*
 * Checks SingleFileEditButton against each of its guards in a table of cases, then once more
 * through the output tag page. Each case builds a fresh workspace with a manual task runner and an
 * openSingleFile that does nothing. It sets the demonstration flag, the busy text, the edit mode
 * and the path, then syncs a button and compares the button's visibility, enabled state and label.
 */
#include "ui/single_file/single_file_edit_button.h"

#include <QStringLiteral>
#include <QWidget>
#include <gtest/gtest.h>

#include "single_file_dialog_parts.h"
#include "ui/results/output_tags_page.h"
#include "workspace/jobs.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

TEST(SingleFileEditButtons, GuardsAndTheOutputTagPage) {
  const struct {
    const char* name;
    bool demo;
    const char* busy;
    bool editing;
    const char* path;
    bool shown, enabled;
  } cases[] = {
      {"idle", false, "", false, "/out/a.dcm", true, true},
      {"demonstration", true, "", false, "/out/a.dcm", false, false},
      {"a job runs", false, "正在预览", false, "/out/a.dcm", true, false},
      {"another edit", false, "", true, "/out/a.dcm", true, false},
      {"no path", false, "", false, "", true, false},
  };
  for (const auto& c : cases) {
    auto w = NewWorkspace({}, std::make_shared<manualTaskRunner>());
    w->openSingleFile = [](const std::string&, auto) {};
    w->demo = c.demo;
    w->busy = c.busy;
    if (c.editing) w->singleEdit.mode = singleEditMode::edit;
    QWidget holder;
    SingleFileEditButton button(
        *w, [] {}, &holder);
    button.sync(*w, c.path);
    // isVisibleTo(&holder) is used because the holder is never shown, so isVisible would be false
    // in every case, even the idle one.
    EXPECT_EQ(button.isVisibleTo(&holder), c.shown) << c.name;
    EXPECT_EQ(button.isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(button.text(), QStringLiteral("修改此文件")) << c.name;
  }

  auto w = NewWorkspace({}, std::make_shared<manualTaskRunner>());
  w->openSingleFile = [](const std::string&, auto) {};
  OutputTagsPage page(
      *w, [] {}, nullptr);
  w->outputTags.path = "/out/a.dcm";
  page.sync(*w);
  auto* edit = child<SingleFileEditButton>(&page, "outputEdit");
  ASSERT_TRUE(edit->isEnabled());
  edit->click();
  EXPECT_EQ(w->singleEdit.path, "/out/a.dcm") << "the page's shown output file is edited";
  // The click opened an edit of /out/a.dcm, so a second sync disables the page's button just as in
  // the "another edit" case.
  page.sync(*w);
  EXPECT_FALSE(edit->isEnabled());
}

}  // namespace
}  // namespace selvane::ui

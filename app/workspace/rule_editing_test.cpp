/*
 * Exercises the rule-editing operations against the rules fixture's workspace: the action and
 * choice tables, saving a draft as a new or a replacing rule, the refusals that keep the dialog
 * and the draft as they were, the hidden texts an action switch leaves behind, and the guards
 * against stale positions and a running job. Each test builds its own fixture. The fixture's
 * invalidation count and its untouched check are read after each change to tell what else in the
 * workspace moved.
 */
#include "workspace/rule_editing.h"

#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace selvane {
namespace {

using ruleFixture = testing::rulesFixture;

// The fixture's three rules with the middle one switched off, and nothing dropped yet.
void threeRules(ruleFixture& f) {
  // Three rules from the fixture. Switching off the middle one lets the edit test check that a
  // save keeps the rule's switch.
  f.threeRules();
  f.w->rules[1].Enabled = false;
}

TEST(RuleEditing, TablesAndChoiceTexts) {
  // The table is fixed at eight entries, so position 8 is the first one past it, which the
  // stale-index test relies on.
  ASSERT_EQ(ruleActions().size(), 8u);
  EXPECT_EQ(ruleActions().front().label, "设置为新值");
  EXPECT_EQ(actionByID("generate_uid")->label, "重新生成 UID");
  EXPECT_EQ(actionByLabel("复制其他 Tag 的值")->ID, "copy");
  // actionByLabel matches only the display label, so the identifier "set" finds nothing.
  EXPECT_EQ(actionByLabel("set"), nullptr) << "labels and identifiers are not interchangeable";
  // The choice text is the row's name, a middle dot, the keyword, two blanks and the tag in
  // parentheses; draft.tag and draft.source hold this same text.
  EXPECT_EQ(tagChoice({"00100020", "PatientID", "患者编号", "LO", true, ""}), "患者编号 · PatientID  (00100020)");

  ruleFixture f;
  // The fixture's table has seven rows, five of them editable; the read-only rows still appear in
  // the full list that copy sources use.
  EXPECT_EQ(tagChoices(*f.w, true).size(), 5u) << "the target box offers only editable rows";
  const auto all = tagChoices(*f.w, false);
  ASSERT_EQ(all.size(), 7u) << "the source box offers every row, in table order";
  EXPECT_EQ(all[5], f.choiceOf("Rows"));
}

TEST(RuleEditing, ANewRuleIsBuiltFromTheDraftAndAppended) {
  ruleFixture f;
  f.openOn("PatientName");
  // The sample line is the VR, three blanks, then the label and the row's sample value.
  EXPECT_EQ(sampleLine(*f.w), "PN   原值示例：DOE^JOHN");
  f.w->draft.value = "ANON";
  // Position 1 of the missing-tag choices saves as "skip"; a draft left alone saves "add", as the
  // second rule below shows.
  pickRuleMissing(*f.w, 1);
  saveRule(*f.w);

  ASSERT_EQ(f.w->rules.size(), 1u);
  const Rule& r = f.w->rules[0];
  EXPECT_EQ(r.ID.rfind("rule-", 0), 0u);
  // The five-character prefix leaves more than ten digits for the nanosecond count.
  EXPECT_GT(r.ID.size(), 15u) << "nanoseconds since 1970";
  EXPECT_TRUE(r.Enabled);
  EXPECT_EQ(r.TargetTag, "00100010");
  EXPECT_EQ(r.TargetKeyword, "PatientName");
  EXPECT_EQ(r.VR, "PN");
  EXPECT_EQ(r.Action, "set");
  EXPECT_EQ(r.Value, "ANON");
  EXPECT_EQ(r.Search, "") << "always present, empty when nothing was typed";
  EXPECT_EQ(r.Replace, "");
  EXPECT_FALSE(r.SourceTag || r.SecondaryValue || r.Regex);
  EXPECT_TRUE(r.Condition.is_null());
  EXPECT_EQ(r.MissingBehavior, "skip");
  EXPECT_FALSE(f.w->ruleOpen);
  // One save makes one invalidation, and both the preview and the result are dropped so no stale
  // outcome stays on screen.
  EXPECT_EQ(f.invalidations, 1);
  EXPECT_FALSE(f.w->preview || f.w->result);

  // A second rule saved in the same instant still gets its own identifier.
  f.openOn("PatientID");
  saveRule(*f.w);
  ASSERT_EQ(f.w->rules.size(), 2u);
  EXPECT_NE(f.w->rules[0].ID, f.w->rules[1].ID);
  EXPECT_EQ(f.w->rules[1].MissingBehavior, "add");
  // With no rules the count is used as it is; with rule-42 and rule-43 taken it steps twice, from
  // 42 to 43 to 44.
  EXPECT_EQ(newRuleID({}, 42), "rule-42");
  Rule taken;
  taken.ID = "rule-42";
  Rule next = taken;
  next.ID = "rule-43";
  EXPECT_EQ(newRuleID({taken, next}, 42), "rule-44");
}

TEST(RuleEditing, WithoutAnEditableTargetTheDialogStaysOpen) {
  ruleFixture f;
  // A new draft starts with an empty target, so the save is refused before the engine is asked.
  openRule(*f.w, -1);
  f.w->draft.value = "typed";
  saveRule(*f.w);
  EXPECT_EQ(f.w->ruleError, "请从列表选择一个可编辑的 Tag。");
  EXPECT_TRUE(f.w->ruleOpen);
  EXPECT_EQ(f.w->draft.value, "typed");
  EXPECT_TRUE(f.w->rules.empty());
  EXPECT_TRUE(f.untouched());

  // A read-only row's text is not a target even when it stands in the draft.
  f.w->draft.tag = f.choiceOf("Rows");
  saveRule(*f.w);
  EXPECT_EQ(f.w->ruleError, "请从列表选择一个可编辑的 Tag。");
  EXPECT_TRUE(f.w->rules.empty());
}

// A tag box that shows typed text names no tag, whatever its draft holds: nothing is saved for the
// chosen tag the box no longer shows, and the choice stays for the user to come back to.
TEST(RuleEditing, ABoxShowingTypedTextNamesNoTagAndKeepsItsChoice) {
  // Each case says which boxes show their chosen tag; a false flag means that box shows typed
  // text.
  const struct {
    const char* action;
    bool targetShown, sourceShown;
    const char* refusal;  // none: saved
  } cases[] = {
      {"copy", false, true, "请从列表选择一个可编辑的 Tag。"},
      {"copy", true, false, "请选择复制来源标签"},
      {"copy", true, true, nullptr},
      {"clear", true, false, nullptr},  // a source the action does not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.targetShown ? " target" : "") + (c.sourceShown ? " source" : ""));
    ruleFixture f;
    f.openOn("PatientName");
    // The action's position in the select is its offset in the action array, found from its
    // identifier.
    pickRuleAction(*f.w, static_cast<std::size_t>(actionByID(c.action) - ruleActions().data()));
    f.w->draft.source = f.choiceOf("PatientID");
    // A full copy of the draft, so the test can show that a refusal leaves target and source as
    // they were.
    const ruleDraft before = f.w->draft;
    saveRuleAsShown(*f.w, c.targetShown, c.sourceShown);
    if (c.refusal) {
      EXPECT_EQ(f.w->ruleError, c.refusal);
      EXPECT_TRUE(f.w->ruleOpen);
      EXPECT_TRUE(f.w->rules.empty());
      EXPECT_EQ(f.w->draft.tag, before.tag);
      EXPECT_EQ(f.w->draft.source, before.source);
      EXPECT_TRUE(f.untouched());
    } else {
      ASSERT_EQ(f.w->rules.size(), 1u);
      EXPECT_EQ(f.w->rules[0].TargetTag, "00100010");
      // In these cases the saved rule carries a source tag exactly when the source box showed its
      // choice.
      EXPECT_EQ(f.w->rules[0].SourceTag.has_value(), c.sourceShown);
    }
  }
}

TEST(RuleEditing, TheEnginesRefusalIsShownVerbatimAndKeepsTheDraft) {
  // Each row pairs a draft with the engine's refusal, which saveRule must put into ruleError word
  // for word.
  const struct {
    const char* target;
    const char* action;
    const char* value;
    const char* search;
    const char* sourceKeyword;
    const char* message;
  } cases[] = {
      {"StudyDate", "prefix", "X", "", nullptr, "此 VR 不支持添加前后缀"},
      {"PatientName", "replace", "", "", nullptr, "请输入查找值"},
      {"PatientName", "copy", "", "", nullptr, "请选择复制来源标签"},
      {"PatientName", "copy", "", "", "Rows", "仅支持从文本标签复制"},
      {"PatientName", "generate_uid", "", "", nullptr, "仅 UI 类型标签支持生成 UID"},
      {"StudyDate", "set", "20240230", "", nullptr, "DA 必须为有效日期 YYYYMMDD"},
  };
  for (const auto& c : cases) {
    ruleFixture f;
    f.openOn(c.target);
    f.action(c.action);
    f.w->draft.value = c.value;
    f.w->draft.search = c.search;
    // A replacement that is typed but hidden by the action must also survive the refusal.
    f.w->draft.replacement = "kept";
    if (c.sourceKeyword) f.w->draft.source = f.choiceOf(c.sourceKeyword);
    const ruleDraft before = f.w->draft;
    saveRule(*f.w);
    EXPECT_EQ(f.w->ruleError, c.message) << c.action;
    EXPECT_TRUE(f.w->ruleOpen) << c.action;
    EXPECT_EQ(f.w->draft.tag, before.tag);
    EXPECT_EQ(f.w->draft.value, before.value);
    EXPECT_EQ(f.w->draft.replacement, "kept");
    EXPECT_TRUE(f.w->rules.empty()) << c.action;
    EXPECT_TRUE(f.untouched()) << c.action;
  }
}

TEST(RuleEditing, SwitchingTheActionKeepsTheHiddenTexts) {
  ruleFixture f;
  f.openOn("PatientName");
  f.w->draft.value = "typed before";
  // Switching to clear hides the value box but keeps its text, and the saved rule carries that
  // text.
  f.action("clear");
  saveRule(*f.w);
  ASSERT_EQ(f.w->rules.size(), 1u);
  EXPECT_EQ(f.w->rules[0].Action, "clear");
  EXPECT_EQ(f.w->rules[0].Value, "typed before");

  f.openOn("PatientID");
  f.action("copy");
  const auto all = tagChoices(*f.w, false);
  // Position 6 is the last row of the full list, a read-only row, and it is accepted as a copy
  // source.
  pickRuleSource(*f.w, 6, all[6]);  // a read-only row may be a source
  // The source picked under copy stays in the draft after switching to set, and it is saved with
  // the rule.
  f.action("set");
  f.w->draft.value = "ID-1";
  saveRule(*f.w);
  ASSERT_EQ(f.w->rules.size(), 2u);
  EXPECT_EQ(f.w->rules[1].Action, "set");
  EXPECT_EQ(f.w->rules[1].SourceTag, "00080018");
}

TEST(RuleEditing, EditingKeepsIdentityPlaceAndSwitch) {
  ruleFixture f;
  threeRules(f);
  const Rule before = f.w->rules[1];
  // These values are not set by the fixture, so the opened draft shows that it reads them from the
  // stored rule.
  f.w->rules[1].MissingBehavior = "error";
  f.w->rules[1].Search = "A";
  openRule(*f.w, 1);
  EXPECT_EQ(f.w->draft.index, 1);
  EXPECT_EQ(f.w->draft.tag, f.choiceOf("PatientID"));
  // The draft holds the action's label, not its identifier, and the same goes for the missing-tag
  // choice.
  EXPECT_EQ(f.w->draft.action, "清空值");
  EXPECT_EQ(f.w->draft.missing, "报告错误");
  EXPECT_EQ(f.w->draft.search, "A");
  f.action("set");
  f.w->draft.value = "P-7";
  saveRule(*f.w);

  ASSERT_EQ(f.w->rules.size(), 3u);
  EXPECT_EQ(f.w->rules[1].ID, before.ID);
  EXPECT_FALSE(f.w->rules[1].Enabled) << "a rule switched off stays off";
  EXPECT_EQ(f.w->rules[1].Value, "P-7");
  EXPECT_EQ(f.w->rules[0].TargetKeyword, "PatientName");
  EXPECT_EQ(f.w->rules[2].TargetKeyword, "StudyDescription");
  // Replacing a rule in place counts as one invalidation, just as adding does.
  EXPECT_EQ(f.invalidations, 1);
}

TEST(RuleEditing, OpeningFillsTheDraftFromTheRuleAsTheTableNowStands) {
  ruleFixture f;
  threeRules(f);
  f.w->rules[0].MissingBehavior = "skip";
  // A source written with a comma still finds the Rows row, so the lookup matches the tag and not
  // the text.
  f.w->rules[0].SourceTag = "0028,0010";
  // An empty stored behavior opens as the add choice.
  f.w->rules[2].MissingBehavior = "";
  openRule(*f.w, 0);
  EXPECT_EQ(f.w->draft.missing, "跳过修改");
  EXPECT_EQ(f.w->draft.source, f.choiceOf("Rows")) << "found by tag identity";
  openRule(*f.w, 2);
  EXPECT_EQ(f.w->draft.missing, "添加 Tag");

  // After another import the table lacks the rule's tag: an empty box, no sample, no save.
  f.w->tags.erase(f.w->tags.begin());
  openRule(*f.w, 0);
  EXPECT_EQ(f.w->draft.tag, "");
  EXPECT_FALSE(sampleLine(*f.w));
  saveRule(*f.w);
  EXPECT_EQ(f.w->ruleError, "请从列表选择一个可编辑的 Tag。");

  // A fresh draft clears the error and every text.
  openRule(*f.w, -1);
  EXPECT_EQ(f.w->ruleError, "");
  EXPECT_EQ(f.w->draft.index, -1);
  EXPECT_EQ(f.w->draft.action, "设置为新值");
  EXPECT_EQ(f.w->draft.missing, "添加 Tag");
  EXPECT_TRUE(f.w->draft.tag.empty() && f.w->draft.value.empty() && f.w->draft.source.empty());
}

TEST(RuleEditing, ClosingChangesNothingButTheOpenFlag) {
  ruleFixture f;
  threeRules(f);
  // A copy of the list, to compare field by field after the close.
  const auto rules = f.w->rules;
  openRule(*f.w, 0);
  f.action("set");
  f.w->draft.value = "not saved";
  closeRule(*f.w);
  EXPECT_FALSE(f.w->ruleOpen);
  ASSERT_EQ(f.w->rules.size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(f.w->rules[i].ID, rules[i].ID);
    EXPECT_EQ(f.w->rules[i].Action, rules[i].Action);
    EXPECT_EQ(f.w->rules[i].Value, rules[i].Value);
  }
  EXPECT_TRUE(f.untouched());
  saveRule(*f.w);  // a save that comes after the close
  // ANONYMOUS is rule 0's stored value; it is unchanged because a save after a close does nothing.
  EXPECT_EQ(f.w->rules[0].Value, "ANONYMOUS");
  EXPECT_TRUE(f.untouched());
}

TEST(RuleEditing, RemovingAndSwitchingDropThePreviewAtOnce) {
  ruleFixture f;
  threeRules(f);
  const std::string first = f.w->rules[0].ID, last = f.w->rules[2].ID;
  removeRule(*f.w, 1);
  ASSERT_EQ(f.w->rules.size(), 2u);
  EXPECT_EQ(f.w->rules[0].ID, first);
  EXPECT_EQ(f.w->rules[1].ID, last);
  // After the removal the positions are numbered again and padded to two digits.
  EXPECT_EQ(ruleRow(*f.w, 0).position, "01");
  EXPECT_EQ(ruleRow(*f.w, 1).position, "02");
  EXPECT_EQ(f.invalidations, 1);
  EXPECT_FALSE(f.w->preview || f.w->result);

  // A preview is put back so the switch can be seen to drop it.
  f.w->preview = workspacePreview{};
  setRuleEnabled(*f.w, 0, false);
  EXPECT_FALSE(f.w->preview);
  setRuleEnabled(*f.w, 0, true);
  // One removal and two real switches make three invalidations.
  EXPECT_EQ(f.invalidations, 3) << "toggled back, still a change the preview must see";
  setRuleEnabled(*f.w, 0, true);
  EXPECT_EQ(f.invalidations, 3) << "no change, no drop";
}

TEST(RuleEditing, StaleIndexesAndARunningJobChangeNothing) {
  ruleFixture f;
  threeRules(f);
  // Positions 3 and 7 are past the three-rule list, so each call does nothing.
  removeRule(*f.w, 3);
  setRuleEnabled(*f.w, 7, false);
  openRule(*f.w, 3);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.w->rules.size(), 3u);

  // Any non-empty busy text counts as a running job.
  f.w->busy = "正在验证并预览修改";
  openRule(*f.w, -1);
  removeRule(*f.w, 0);
  setRuleEnabled(*f.w, 0, false);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.w->rules.size(), 3u);
  EXPECT_TRUE(f.w->rules[0].Enabled);
  EXPECT_TRUE(f.untouched());
  f.w->busy.clear();

  // The box was filled from the table before a new import: its position and text no longer agree.
  openRule(*f.w, -1);
  const auto before = tagChoices(*f.w, true);
  // Dropping the first row moves every choice up by one, so position 0 now shows before[1].
  f.w->tags.erase(f.w->tags.begin());
  // Position 0 and the text before[0] no longer agree, so the pick is refused.
  pickRuleTag(*f.w, 0, before[0]);
  EXPECT_EQ(f.w->draft.tag, "");
  pickRuleTag(*f.w, 9, before[0]);
  pickRuleSource(*f.w, 99, "x");
  // With eight actions and three missing choices, positions 8 and 3 are the first ones past each
  // list.
  pickRuleAction(*f.w, 8);
  pickRuleMissing(*f.w, 3);
  EXPECT_EQ(f.w->draft.tag, "");
  EXPECT_EQ(f.w->draft.source, "");
  EXPECT_EQ(f.w->draft.action, "设置为新值");
  EXPECT_EQ(f.w->draft.missing, "添加 Tag");
  // Position 0 with the text it now shows is accepted.
  pickRuleTag(*f.w, 0, before[1]);
  EXPECT_EQ(f.w->draft.tag, before[1]);

  // The rule being edited is gone: the draft is saved as a new rule, nothing is written over.
  openRule(*f.w, 2);
  // The edited rule is removed while the draft is open, so the draft's index 2 now points past the
  // end.
  f.w->rules.pop_back();
  saveRule(*f.w);
  ASSERT_EQ(f.w->rules.size(), 3u);
  EXPECT_EQ(f.w->rules[2].TargetKeyword, "StudyDescription");
  // The draft is appended as a new rule, switched on.
  EXPECT_TRUE(f.w->rules[2].Enabled);
}

// Positions are padded to two digits (1 gives 01, while 10 and 100 stay as they are). An empty
// value or sample shows the empty-value text, a clear rule's outcome is its action label, and a
// tag the table lacks falls back to the keyword as the name.
TEST(RuleEditing, RowTexts) {
  struct stored {
    std::size_t count;  // rules in the list; the case's rule is the last one
    const char* tag;
    const char* keyword;
    const char* action;
    std::optional<std::string> value;
  };
  const struct {
    stored rule;
    ruleRowTexts shown;
  } cases[] = {
      {{1, "00100010", "PatientName", "set", "ANON"},
       {"01", "患者姓名", "00100010", "DOE^JOHN", "ANON", "设置为新值  ·  PatientName"}},
      // an empty set value, an empty sample
      {{10, "00100020", "PatientID", "set", ""},
       {"10", "患者编号", "00100020", "空值", "空值", "设置为新值  ·  PatientID"}},
      {{100, "00080020", "StudyDate", "clear", "x"},
       {"100", "检查日期", "00080020", "20240101", "清空值", "清空值  ·  StudyDate"}},
      // a tag the table lacks
      {{1, "00180015", "BodyPartExamined", "suffix", "!"},
       {"01", "BodyPartExamined", "00180015", "不存在", "添加后缀", "添加后缀  ·  BodyPartExamined"}},
      // a tag written with a comma, shown as stored
      {{2, "0010,0010", "PatientName", "generate_uid", std::nullopt},
       {"02", "患者姓名", "0010,0010", "DOE^JOHN", "重新生成 UID", "重新生成 UID  ·  PatientName"}},
  };
  for (const auto& c : cases) {
    ruleFixture f;
    // Default rules fill the list; only the last one is set, and its index is count − 1.
    f.w->rules.resize(c.rule.count);
    Rule& r = f.w->rules.back();
    r.TargetTag = c.rule.tag;
    r.TargetKeyword = c.rule.keyword;
    r.Action = c.rule.action;
    r.Value = c.rule.value;
    const ruleRowTexts t = ruleRow(*f.w, c.rule.count - 1);
    const std::string why = c.shown.position + " " + c.rule.action;
    EXPECT_EQ(t.position, c.shown.position) << why;
    EXPECT_EQ(t.name, c.shown.name) << why;
    EXPECT_EQ(t.tag, c.shown.tag) << why;
    EXPECT_EQ(t.sample, c.shown.sample) << why;
    EXPECT_EQ(t.outcome, c.shown.outcome) << why;
    EXPECT_EQ(t.detail, c.shown.detail) << why;
  }
}

TEST(RuleEditing, SampleLineNamesTheChosenRow) {
  ruleFixture f;
  openRule(*f.w, -1);
  // No target has been picked yet, so there is no sample line.
  EXPECT_FALSE(sampleLine(*f.w));
  f.pick("PatientID");
  EXPECT_EQ(sampleLine(*f.w), "LO   原值示例：空值");
  // Each action maps to the boxes it needs: replace to search and replace, suffix to one value,
  // copy to a source, and remove to none.
  EXPECT_EQ(inputsOf("replace"), ruleInputs::searchReplace);
  EXPECT_EQ(inputsOf("suffix"), ruleInputs::value);
  EXPECT_EQ(inputsOf("copy"), ruleInputs::source);
  EXPECT_EQ(inputsOf("remove"), ruleInputs::none);
}

}  // namespace
}  // namespace selvane

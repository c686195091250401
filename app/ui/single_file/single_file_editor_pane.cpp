#include "ui/single_file/single_file_editor_pane.h"

#include <string>
#include <utility>

#include <QAbstractItemView>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QModelIndex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QStackedWidget>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "ui/accessibility/row_button.h"
#include "ui/single_file/pane_parts.h"
#include "ui/single_file/row_entrance.h"
#include "ui/single_file/single_field_delegate.h"
#include "ui/single_file/single_field_model.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/row_list.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/style.h"
#include "ui/widgets/text_label.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

QPlainTextEdit* textBox(const QString& accessibleLabel, const QString& placeholder, int height, int pixelSize,
                        QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(QStringLiteral("singleFileValueBox"));
  box->setAccessibleName(accessibleLabel);
  box->setPlaceholderText(placeholder);
  box->setFixedHeight(height);
  box->setTabChangesFocus(true);  // Tab leaves the box for the next control, as in every other field
  QFont f = box->font();
  f.setPixelSize(pixelSize);
  box->setFont(f);
  return box;
}

void setPixelSize(QLabel* label, int size) {
  QFont f = label->font();
  if (f.pixelSize() == size) return;
  f.setPixelSize(size);
  label->setFont(f);
}

}  // namespace

SingleFileEditorPane::SingleFileEditorPane(Workspace& w, const syncRequest& changed, QWidget* parent)
    : SingleFilePane(parent) {
  setObjectName(QStringLiteral("editorPane"));
  auto* col = vbox(this, 12);
  auto* note = textLabel(QStringLiteral("选择左侧标签修改；原值保留到保存完成。只支持已有的顶层文本标签。"),
                         mutedText(12), this);
  note->setWordWrap(true);
  col->addWidget(note);
  search_ = new SearchInput(QStringLiteral("搜索待编辑 Tag"), QStringLiteral("搜索编号、关键词或原值"), this);
  col->addWidget(search_);

  auto* row = new QHBoxLayout();
  row->setSpacing(20);
  fields_ = new QListView(this);
  fields_->setObjectName(QStringLiteral("fieldList"));
  setUpRowList(fields_, QStringLiteral("单文件全部 Tag"), QAbstractItemView::SingleSelection);
  fields_->setUniformItemSizes(true);
  fields_->setMinimumSize(0, 0);
  fields_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  model_ = new SingleFieldModel(fields_);
  fields_->setModel(model_);
  fieldsIn_ = new rowEntrance(fields_);
  auto* delegate = new SingleFieldDelegate(fieldsIn_, fields_);
  fields_->setItemDelegate(delegate);
  row->addWidget(fields_, 1);

  // The detail pane scrolls when the window is too low for all of it.
  QScrollArea* scroll = verticalScroller(this);
  scroll->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, and scroll into view
  scroll->setFixedWidth(360);
  scroll->setMinimumHeight(0);
  scroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  detail_ = new QStackedWidget(scroll);
  scroll->setWidget(detail_);
  row->addWidget(scroll);

  selected_ = new QWidget(detail_);
  selected_->setObjectName(QStringLiteral("fieldDetail"));
  auto* pane = vbox(selected_, 9);
  keyword_ = selectableLabel(QString(), 16, selected_, 600);
  keyword_->setObjectName(QStringLiteral("detailKeyword"));
  keyword_->setWordWrap(true);
  pane->addWidget(keyword_);
  meta_ = textLabel(QString(), mutedText(11), selected_);
  meta_->setObjectName(QStringLiteral("detailMeta"));
  pane->addWidget(meta_);
  pane->addWidget(textLabel(QStringLiteral("原始值"), mutedText(12), selected_));
  original_ = textBox(QStringLiteral("单文件原始值"), QStringLiteral("空值"), 90, 13, selected_);
  original_->setReadOnly(true);
  pane->addWidget(original_);
  pane->addWidget(textLabel(QStringLiteral("修改后的值"), mutedText(12), selected_));
  value_ = textBox(QStringLiteral("单文件新值"), QStringLiteral("输入新值；留空表示清空"), 110, 14, selected_);
  pane->addWidget(value_);
  // A refusal is heard as it comes, as in the rule dialog; the passing line is shown without a word.
  validation_ = new AlertLabel(12, selected_);
  validation_->setObjectName(QStringLiteral("validation"));
  validation_->setWordWrap(true);
  validation_->setMaximumHeight(3 * QFontMetrics(pixelFont(12)).lineSpacing() + 2);
  validation_->hide();  // shown with its first line: an empty notification is heard as one
  pane->addWidget(validation_);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  undo_ = actionButton(QStringLiteral("撤销此标签"), iconName::refresh, false, selected_);
  undo_->setObjectName(QStringLiteral("undoButton"));
  stage_ = actionButton(QStringLiteral("加入修改"), iconName::check, true, selected_);
  stage_->setObjectName(QStringLiteral("stageButton"));
  actions->addWidget(undo_);
  actions->addWidget(stage_);
  actions->addStretch(1);
  pane->addLayout(actions);
  hint_ = textLabel(QStringLiteral("请先加入修改或撤销此标签，再选择其他标签。"), mutedText(11), selected_);
  hint_->setObjectName(QStringLiteral("unstagedHint"));
  hint_->setWordWrap(true);
  pane->addWidget(hint_);
  pane->addStretch(1);
  detail_->addWidget(selected_);

  noSelection_ = new QWidget(detail_);
  noSelection_->setObjectName(QStringLiteral("noSelection"));
  auto* none = vbox(noSelection_, 9);
  none->addWidget(textLabel(QStringLiteral("选择一个可编辑标签"), strongText(16), noSelection_));
  auto* explain = textLabel(QStringLiteral("数值、序列、像素及保护字段仅可查看。\n悬停「只读」可查看原因。"),
                            mutedText(13), noSelection_);
  explain->setWordWrap(true);
  none->addWidget(explain);
  none->addStretch(1);
  detail_->addWidget(noSelection_);
  col->addLayout(row, 1);

  auto* footerRow = new QHBoxLayout();
  footerRow->setSpacing(12);
  // A change staged or undone is heard as the count of staged values; the footer is no Tab stop.
  footer_ = new AlertLabel(12, this);
  footer_->setProperty("muted", true);
  footer_->setFocusPolicy(Qt::NoFocus);
  footer_->setObjectName(QStringLiteral("footer"));
  footerRow->addWidget(footer_, 1);
  cancel_ = actionButton(QStringLiteral("取消编辑"), iconName::close, false, this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  save_ = actionButton(QStringLiteral("保存修改"), iconName::check, true, this);
  save_->setObjectName(QStringLiteral("saveButton"));
  footerRow->addWidget(cancel_);
  footerRow->addWidget(save_);
  col->addLayout(footerRow);

  connectOperation(search_, &SearchInput::edited, w, changed, setSingleEditQuery);
  // A field is chosen by its edit button, or by Enter or a double click on its row.
  const auto choose = [this, &w, changed](int at) {
    const SingleFileEditField* f = model_->field(at);
    if (!f || !f->Editable || unstaged(w.singleEdit)) return;
    selectSingleField(w, f->Tag);
    focusValue_ = true;  // the next sync puts the keyboard in the value box
    changed();
  };
  copyRowValues(fields_, w, [this](int at) {
    const SingleFileEditField* f = model_->field(at);
    return f ? f->Value : std::string();
  });
  connect(delegate, &SingleFieldDelegate::editClicked, this, choose);
  // The drawn "编辑 <Tag>" as a real button for the keyboard and a screen reader.
  auto* edit = new RowButton(
      fields_,
      {[](const QRect& drawnRow, const QModelIndex& at) {
         return at.data(SingleFieldModel::editableRole).toBool()
                    ? SingleFieldDelegate::editRect(drawnRow, at.data(SingleFieldModel::tagRole).toString())
                    : QRect();
       },
       [](const QModelIndex& at) { return QStringLiteral("编辑 ") + at.data(SingleFieldModel::tagRole).toString(); },
       [this](const QModelIndex&) { return model_->editEnabled(); }});
  edit->setObjectName(QStringLiteral("fieldEditButton"));
  connect(edit, &RowButton::pressedOn, this, choose);
  connect(fields_, &QListView::activated, this, [choose](const QModelIndex& index) { choose(index.row()); });
  connectOperation(value_, &QPlainTextEdit::textChanged, w, changed,
                   [this](Workspace& s) { setSingleValue(s, bytes(value_->toPlainText())); });
  connectOperation(undo_, &QPushButton::clicked, w, changed, undoSingleField);
  connectOperation(stage_, &QPushButton::clicked, w, changed, [](Workspace& s) { stageValue(s); });
  connectOperation(cancel_, &QPushButton::clicked, w, changed, closeSingleFileEdit);
  connectOperation(save_, &QPushButton::clicked, w, changed, moveToSaveChoice);
}

QWidget* SingleFileEditorPane::firstFocus() const { return search_->input(); }

void SingleFileEditorPane::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  search_->sync(text(e.query));
  if (model_->update(e)) {
    fieldsIn_->play();
    // The field being edited stays in sight when the search changes around it.
    for (int i = 0; i < model_->rowCount() && !e.selected.empty(); ++i) {
      if (model_->field(i)->Tag == e.selected) {
        fields_->scrollTo(model_->index(i), QAbstractItemView::PositionAtCenter);
        break;
      }
    }
  }
  if (e.list.generation != generation_) {
    generation_ = e.list.generation;
    fields_->scrollToTop();
  }
  footer_->setTextQuietly(text(singleFileEditorFooter(e, static_cast<std::size_t>(model_->rowCount()))));
  const bool sameFile =
      !stagedOf_.expired() && !stagedOf_.owner_before(e.snapshot) && !e.snapshot.owner_before(stagedOf_);
  if (!sameFile) {
    stagedOf_ = e.snapshot;  // a file just read: its count is shown, not told
  } else if (e.values.size() != staged_) {
    footer_->announce();
  }
  staged_ = e.values.size();
  save_->setEnabled(canMoveToSaveChoice(w));

  const SingleFileEditField* f = selectedField(e);
  detail_->setCurrentWidget(f ? selected_ : noSelection_);
  if (!f) return;
  showText(keyword_, text(f->Keyword));
  showText(meta_, text(f->Tag + " · VR " + f->VR + " · VM " + f->VM));
  showText(original_, text(f->Value));
  // The focus before the value: a screen reader that hears the box's caret move first takes the
  // box for focused already and says nothing of it when its focus comes.
  if (std::exchange(focusValue_, false) && value_->isVisible()) value_->setFocus(Qt::OtherFocusReason);
  showText(value_, text(e.value));
  // Checked again at every sync: the engine's verdict on the text as it stands now.
  if (const auto refused = selectedValueError(w)) {
    validation_->setMessage(text(refused->message));
    setPixelSize(validation_, 12);
    setTone(validation_, "danger");
  } else {
    validation_->setTextQuietly(QStringLiteral("通过标签格式校验 · 保存时再次校验"));  // not told
    setPixelSize(validation_, 11);
    setTone(validation_, "success");
  }
  validation_->show();
  stage_->setEnabled(canStageSelectedValue(w));
  hint_->setVisible(unstaged(e));
}

}  // namespace selvane::ui

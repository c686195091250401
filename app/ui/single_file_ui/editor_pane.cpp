/*
 * Builds the editor pane of the single-file dialog: a searchable list of the file's fields on the
 * left and a fixed-width detail pane on the right for the chosen field's original and new value.
 * SingleFieldModel rebuilds its rows only when the snapshot or query changes; otherwise it just
 * repaints the staged, selected and enabled marks. The delegate paints each row, including an edit
 * button whose rectangle editRect shares with click handling and with an overlaid RowButton. The
 * constructor turns clicks, typing and Enter into Workspace operations, and sync reads the edit
 * state back into the list, the footer count, the detail text and the engine's verdict on the
 * typed value.
 */
#include "ui/single_file_ui/editor_pane.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/keyboard_focus.h"
#include "ui/single_file_ui/pane_parts.h"
#include "ui/source_preview_ui.h"
#include "ui/theme.h"
#include "workspace/single_file.h"

namespace selvane::ui {
namespace {

// Field rows: 10 px above and below, 4 px between the lines, the value on two lines.
constexpr int fieldPad = 10, fieldGap = 4, fieldHead = 28, fieldMeta = 13, fieldValueLine = 16, fieldValueLines = 2;

// Builds one of the detail pane's two value boxes with a fixed height and a font set in pixels.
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

// Skips equal text and blocks signals while setting it, so a sync never emits textChanged. Without
// the blocker, writing the stored value back would run setSingleValue again, and setPlainText
// would move the caret on each keystroke.
void showPlain(QPlainTextEdit* box, const QString& value) {
  if (box->toPlainText() == value) return;
  const QSignalBlocker quiet(box);
  box->setPlainText(value);
}

// Sets the font only when the size differs, so repeated syncs leave the label untouched.
void setPixelSize(QLabel* label, int size) {
  QFont f = label->font();
  if (f.pixelSize() == size) return;
  f.setPixelSize(size);
  label->setFont(f);
}

}  // namespace

// ---- the field list -------------------------------------------------------------------------------

bool SingleFieldModel::update(const singleFileEditState& edit) {
  // Rows are rebuilt on the first call, when the snapshot pointer differs from the one the model
  // holds, or when the query changed. A change of staged values or selection alone keeps the rows.
  const bool fresh = !filled_ || edit.snapshot != shared() || edit.query != query_;
  if (fresh) {
    beginResetModel();
    assign(edit.snapshot, shownSingleFields(edit));
    query_ = edit.query;
    filled_ = true;
  }
  std::vector<std::string> staged;
  staged.reserve(edit.values.size());
  // Only the tags of staged values are kept. data() looks them up with binary_search, so this
  // relies on edit.values yielding its tags in sorted order.
  for (const auto& [tag, value] : edit.values) staged.push_back(tag);
  const bool enabled = !unstaged(edit);
  const bool marks = staged != staged_ || edit.selected != selected_ || enabled != editEnabled_;
  staged_ = std::move(staged);
  selected_ = edit.selected;
  editEnabled_ = enabled;
  if (fresh) {
    endResetModel();
  } else if (marks && !shown().empty()) {
    emit dataChanged(index(0), index(rowCount() - 1));
  }
  // True tells sync the rows were rebuilt, which replays the entrance and recentres the selected
  // field.
  return fresh;
}

const SingleFileEditField* SingleFieldModel::field(int row) const {
  // position maps a shown row to its index in the record's Fields; when it gives none, the row has
  // no field.
  const auto at = position(row);
  return at ? &record()->Fields[*at] : nullptr;
}

QVariant SingleFieldModel::data(const QModelIndex& index, int role) const {
  const SingleFileEditField* f = field(index.row());
  if (!f) return {};
  const bool staged = std::binary_search(staged_.begin(), staged_.end(), f->Tag);
  switch (role) {
    case Qt::DisplayRole: return text(f->Keyword);
    // A key unique per row, e.g. row 3 showing tag T gives "3:T".
    case keyRole: return text(std::to_string(index.row()) + ":" + f->Tag);
    case tagRole: return text(f->Tag);
    case metaRole: return text(f->Tag + " · " + f->VR);
    case valueRole: return text(shortValue(f->Value));
    case editableRole: return f->Editable;
    case stagedRole: return staged;
    case selectedRole: return f->Tag == selected_;
    // Only read-only fields carry a tooltip, holding the reason they cannot be edited.
    case Qt::ToolTipRole: return f->Editable ? QVariant() : text(f->ReadOnlyReason);
    case Qt::AccessibleTextRole:
      return text(f->Keyword + " · " + f->Tag + " · " + f->VR + " · " + shortValue(f->Value) +
                  (staged ? " · 待保存" : ""));
    case Qt::AccessibleDescriptionRole:
      if (f->Editable) return text("编辑 " + f->Tag);
      // The engine's reasons say "只读：" themselves.
      return text(f->ReadOnlyReason.starts_with("只读") ? f->ReadOnlyReason : "只读：" + f->ReadOnlyReason);
    default: return {};
  }
}

int SingleFieldDelegate::rowHeight() {
  // 10 + 28 + 4 + 13 + 4 + 16×2 + 10 + 1 = 102 px; the last pixel is the separator line paint
  // draws at the row's bottom.
  return fieldPad + fieldHead + fieldGap + fieldMeta + fieldGap + fieldValueLine * fieldValueLines + fieldPad + 1;
}

QSize SingleFieldDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), rowHeight()};
}

QRect SingleFieldDelegate::editRect(const QRect& row, const QString& tag) {
  // The width fits the label plus a 14 px icon, a 6 px gap and 10 px inside each edge, as paint
  // draws it. The button sits 4 px from the row's right edge at the first line's height.
  // editorEvent and the RowButton use this same rectangle, so drawing and hit-testing agree.
  const int w = QFontMetrics(pixelFont(12)).horizontalAdvance(QStringLiteral("编辑 ") + tag) + 14 + 6 + 20;
  return {row.right() - 4 - w, row.top() + fieldPad, w, fieldHead};
}

void SingleFieldDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  enterRow(p, in_);
  const QRect r = option.rect;
  if (index.data(SingleFieldModel::selectedRole).toBool()) {
    QColor selected = accentColor();
    // 0x14 of 255 alpha: a faint accent wash behind the selected field.
    selected.setAlpha(0x14);
    p->fillRect(r, selected);
  }
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());
  if (option.state & QStyle::State_HasFocus) {
    // The keyboard's row, which Enter chooses.
    p->setPen(accentColor());
    p->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -1.5));
  }
  const int left = r.left() + 4, right = r.right() - 4;
  int y = r.top() + fieldPad;

  // The right end of the first line: the edit button or "只读", and "待保存" before it.
  int end = right;
  // Each badge is drawn right-aligned at end and then moves end left by its width plus 6 px, so a
  // second badge sits before the first.
  const auto badge = [&](const QString& label, const QFont& f, const QColor& colour) {
    const int w = QFontMetrics(f).horizontalAdvance(label);
    p->setFont(f);
    p->setPen(colour);
    p->drawText(QRect(end - w, y, w, fieldHead), Qt::AlignRight | Qt::AlignVCenter, label);
    end -= w + 6;
  };
  const bool editable = index.data(SingleFieldModel::editableRole).toBool();
  if (editable) {
    const QString tag = index.data(SingleFieldModel::tagRole).toString();
    const QRect button = editRect(r, tag);
    const auto* model = qobject_cast<const SingleFieldModel*>(index.model());
    // The button keeps its shape when disabled and only its ink turns muted; editEnabled is false
    // while the selected value is unstaged.
    const bool enabled = model && model->editEnabled();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p->fillPath(outline, Qt::white);
    p->setPen(QColor(0xe1, 0xe5, 0xec));
    p->drawPath(outline);
    const QColor ink = enabled ? inkColor() : mutedColor();
    const QPixmap icon = lineIconOf(iconName::sliders).pixmap(14, ink, p->device()->devicePixelRatioF());
    p->drawPixmap(button.left() + 10, button.center().y() - 7, icon);
    p->setFont(pixelFont(12));
    p->setPen(ink);
    p->drawText(button.adjusted(10 + 14 + 6, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("编辑 ") + tag);
    // The keyword then ends 6 px before the button, or before the 待保存 badge when one is drawn
    // next.
    end = button.left() - 6;
  } else {
    badge(QStringLiteral("只读"), pixelFont(11), mutedColor());
  }
  if (index.data(SingleFieldModel::stagedRole).toBool()) badge(QStringLiteral("待保存"), pixelFont(10), accentColor());
  const QFont keywordFont = pixelFont(12);
  p->setFont(keywordFont);
  p->setPen(inkColor());
  // The width is clamped at 0, so a row crowded by badges elides the keyword away instead of
  // passing a negative width.
  p->drawText(QRect(left, y, std::max(0, end - left), fieldHead), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(keywordFont)
                  .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, end - left)));
  y += fieldHead + fieldGap;

  p->setFont(pixelFont(10));
  p->setPen(mutedColor());
  p->drawText(QRect(left, y, right - left, fieldMeta), Qt::AlignLeft | Qt::AlignVCenter,
              index.data(SingleFieldModel::metaRole).toString());
  y += fieldMeta + fieldGap;

  const QFont valueFont = pixelFont(12);
  p->setFont(valueFont);
  p->setPen(inkColor());
  // Asked for fieldValueLines lines, the two value lines rowHeight reserves.
  for (const QString& line : wrappedValueLines(index.data(SingleFieldModel::valueRole).toString(), valueFont,
                                               right - left, fieldValueLines)) {
    p->drawText(QRect(left, y, right - left, fieldValueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fieldValueLine;
  }
  p->restore();
}

bool SingleFieldDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  // Only a left-button release inside the edit button of an editable row counts as the edit click;
  // every other event goes to the base delegate, so selection and activation keep working.
  if (event->type() == QEvent::MouseButtonRelease && index.data(SingleFieldModel::editableRole).toBool()) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect button = editRect(option.rect, index.data(SingleFieldModel::tagRole).toString());
    if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
      emit editClicked(index.row());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- the pane -------------------------------------------------------------------------------------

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
  // Ignored size policies let the list take whatever size the dialog gives it, instead of widening
  // the dialog to fit its content.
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
  // Fixed at 360 px, so the list's stretch factor gives it all remaining width.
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
  // Capped at three lines of the 12 px font plus 2 px, so a long refusal cannot push the buttons
  // down out of the pane.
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
    // A read-only field, or any field while a value is unstaged, is refused, as the hint tells the
    // user. Otherwise the tag is selected and a sync is requested directly.
    const SingleFileEditField* f = model_->field(at);
    if (!f || !f->Editable || unstaged(w.singleEdit)) return;
    selectSingleField(w, f->Tag);
    focusValue_ = true;  // the next sync puts the keyboard in the value box
    changed();
  };
  // Copy takes the field's full Value, not the shortened text the row shows.
  copyRowValues(fields_, w, [this](int at) {
    const SingleFileEditField* f = model_->field(at);
    return f ? f->Value : std::string();
  });
  connect(delegate, &SingleFieldDelegate::editClicked, this, choose);
  // The drawn "编辑 <Tag>" as a real button for the keyboard and a screen reader.
  auto* edit = new RowButton(
      fields_,
      {[](const QRect& drawnRow, const QModelIndex& at) {
         // Rows that are not editable get an empty rectangle, so no button is offered on them.
         return at.data(SingleFieldModel::editableRole).toBool()
                    ? SingleFieldDelegate::editRect(drawnRow, at.data(SingleFieldModel::tagRole).toString())
                    : QRect();
       },
       [](const QModelIndex& at) { return QStringLiteral("编辑 ") + at.data(SingleFieldModel::tagRole).toString(); },
       [this](const QModelIndex&) { return model_->editEnabled(); }});
  edit->setObjectName(QStringLiteral("fieldEditButton"));
  connect(edit, &RowButton::pressedOn, this, choose);
  connect(fields_, &QListView::activated, this, [choose](const QModelIndex& index) { choose(index.row()); });
  // Each edit stores the box's text in the edit state; showPlain's signal blocker keeps the sync
  // that follows from echoing it back.
  connectOperation(value_, &QPlainTextEdit::textChanged, w, changed,
                   [this](Workspace& s) { setSingleValue(s, bytes(value_->toPlainText())); });
  connectOperation(undo_, &QPushButton::clicked, w, changed, undoSingleField);
  connectOperation(stage_, &QPushButton::clicked, w, changed, [](Workspace& s) { stageValue(s); });
  connectOperation(cancel_, &QPushButton::clicked, w, changed, closeSingleFileEdit);
  // Save only moves on to the save choice pane; nothing is written to disk here.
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
  // Placed after the recentring: when a rebuild and a new list generation come together, the
  // scroll to the top wins.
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
  // With no field selected, the detail widgets keep their last content behind the placeholder
  // page.
  if (!f) return;
  showText(keyword_, text(f->Keyword));
  showText(meta_, text(f->Tag + " · VR " + f->VR + " · VM " + f->VM));
  showPlain(original_, text(f->Value));
  // The focus before the value: a screen reader that hears the box's caret move first takes the
  // box for focused already and says nothing of it when its focus comes.
  if (std::exchange(focusValue_, false) && value_->isVisible()) value_->setFocus(Qt::OtherFocusReason);
  showPlain(value_, text(e.value));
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
  // Staging needs the engine's canStageSelectedValue. The hint shows while the selected value is
  // unstaged, the same condition that makes choose refuse other fields.
  stage_->setEnabled(canStageSelectedValue(w));
  hint_->setVisible(unstaged(e));
}

}  // namespace selvane::ui

#include "ui/single_file_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/source_preview_ui.h"
#include "ui/theme.h"
#include "workspace/single_file.h"
#include "workspace/source_preview.h"

namespace selvane::ui {
namespace {

// Field rows: 10 px above and below, 4 px between the lines, the value on two lines.
constexpr int fieldPad = 10, fieldGap = 4, fieldHead = 28, fieldMeta = 13, fieldValueLine = 16, fieldValueLines = 2;
// Saved rows: 9 px above and below, 4 px between the lines, the value on up to four lines.
constexpr int savedPad = 9, savedGap = 4, savedHead = 16, savedValueLine = 17, savedValueLines = 4;

// The entrance's offset and opacity on the painter.
void enter(QPainter* p, const rowEntrance* in) {
  const qreal progress = in ? in->progress() : 1.0;
  if (progress >= 1.0) return;
  p->setOpacity(progress);
  p->translate(0, 6 * (1 - progress));
}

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

void showPlain(QPlainTextEdit* box, const QString& value) {
  if (box->toPlainText() == value) return;
  const QSignalBlocker quiet(box);
  box->setPlainText(value);
}

void showText(QLabel* label, const QString& value) {
  if (label->text() != value) label->setText(value);
}

void setPixelSize(QLabel* label, int size) {
  QFont f = label->font();
  if (f.pixelSize() == size) return;
  f.setPixelSize(size);
  label->setFont(f);
}

// Ctrl+C on a list copies the current row's value, as the painted rows cannot be selected.
void copyRowValues(QListView* list, Workspace& w, std::function<std::string(int row)> value) {
  auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  QObject::connect(copy, &QShortcut::activated, list, [list, &w, value = std::move(value)] {
    const QModelIndex at = list->currentIndex();
    if (at.isValid() && w.copyText) w.copyText(value(at.row()));
  });
}

bool pressFocusedButton(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (!button || !button->isEnabled()) return false;
  button->click();
  event->accept();
  return true;
}

}  // namespace

// ---- the edit button ------------------------------------------------------------------------------

SingleFileEditButton::SingleFileEditButton(Workspace& w, syncRequest changed, QWidget* parent)
    : ActionButton(QStringLiteral("修改此文件"), iconName::sliders, false, parent) {
  // The path is read at the click, not captured at construction: the shown file changes under it.
  connectOperation(this, &QPushButton::clicked, w, std::move(changed),
                   [this](Workspace& s) { beginSingleFileEdit(s, path_); });
}

void SingleFileEditButton::sync(const Workspace& w, const std::string& path) {
  path_ = path;
  setVisible(singleFileEditButtonShown(w));
  setEnabled(canBeginSingleFileEdit(w, path));
}

// ---- the rows' entrance ---------------------------------------------------------------------------

rowEntrance::rowEntrance(QListView* view) : QObject(view), view_(view) {
  tick_.setInterval(16);
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (!started_.isValid() || started_.elapsed() >= 180) tick_.stop();
    view_->viewport()->update();
  });
}

void rowEntrance::play() {
  started_.start();
  tick_.start();
}

qreal rowEntrance::progress() const {
  if (!started_.isValid()) return 1.0;
  const qreal t = std::min<qreal>(1.0, static_cast<qreal>(started_.elapsed()) / 180.0);
  return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

// ---- the field list -------------------------------------------------------------------------------

bool SingleFieldModel::update(const singleFileEditState& edit) {
  const bool fresh = !filled_ || edit.snapshot != shared() || edit.query != query_;
  if (fresh) {
    beginResetModel();
    assign(edit.snapshot, shownSingleFields(edit));
    query_ = edit.query;
    filled_ = true;
  }
  std::vector<std::string> staged;
  staged.reserve(edit.values.size());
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
  return fresh;
}

const SingleFileEditField* SingleFieldModel::field(int row) const {
  const auto at = position(row);
  return at ? &record()->Fields[*at] : nullptr;
}

QVariant SingleFieldModel::data(const QModelIndex& index, int role) const {
  const SingleFileEditField* f = field(index.row());
  if (!f) return {};
  const bool staged = std::binary_search(staged_.begin(), staged_.end(), f->Tag);
  switch (role) {
    case Qt::DisplayRole: return text(f->Keyword);
    case keyRole: return text(std::to_string(index.row()) + ":" + f->Tag);
    case tagRole: return text(f->Tag);
    case metaRole: return text(f->Tag + " · " + f->VR);
    case valueRole: return text(shortValue(f->Value));
    case editableRole: return f->Editable;
    case stagedRole: return staged;
    case selectedRole: return f->Tag == selected_;
    case Qt::ToolTipRole: return f->Editable ? QVariant() : text(f->ReadOnlyReason);
    case Qt::AccessibleTextRole:
      return text(f->Keyword + " · " + f->Tag + " · " + f->VR + " · " + shortValue(f->Value) +
                  (staged ? " · 待保存" : ""));
    case Qt::AccessibleDescriptionRole:
      return f->Editable ? text("编辑 " + f->Tag) : text("只读：" + f->ReadOnlyReason);
    default: return {};
  }
}

int SingleFieldDelegate::rowHeight() {
  return fieldPad + fieldHead + fieldGap + fieldMeta + fieldGap + fieldValueLine * fieldValueLines + fieldPad + 1;
}

QSize SingleFieldDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), rowHeight()};
}

QRect SingleFieldDelegate::editRect(const QRect& row, const QString& tag) {
  const int w = QFontMetrics(pixelFont(12)).horizontalAdvance(QStringLiteral("编辑 ") + tag) + 14 + 6 + 20;
  return {row.right() - 4 - w, row.top() + fieldPad, w, fieldHead};
}

void SingleFieldDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  enter(p, in_);
  const QRect r = option.rect;
  if (index.data(SingleFieldModel::selectedRole).toBool()) {
    QColor selected = accentColor();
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
  const bool editable = index.data(SingleFieldModel::editableRole).toBool();
  if (editable) {
    const QString tag = index.data(SingleFieldModel::tagRole).toString();
    const QRect button = editRect(r, tag);
    const auto* model = qobject_cast<const SingleFieldModel*>(index.model());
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
    end = button.left() - 6;
  } else {
    const QFont f = pixelFont(11);
    const QString readOnly = QStringLiteral("只读");
    const int w = QFontMetrics(f).horizontalAdvance(readOnly);
    p->setFont(f);
    p->setPen(mutedColor());
    p->drawText(QRect(end - w, y, w, fieldHead), Qt::AlignRight | Qt::AlignVCenter, readOnly);
    end -= w + 6;
  }
  if (index.data(SingleFieldModel::stagedRole).toBool()) {
    const QFont f = pixelFont(10);
    const QString pending = QStringLiteral("待保存");
    const int w = QFontMetrics(f).horizontalAdvance(pending);
    p->setFont(f);
    p->setPen(accentColor());
    p->drawText(QRect(end - w, y, w, fieldHead), Qt::AlignRight | Qt::AlignVCenter, pending);
    end -= w + 6;
  }
  const QFont keywordFont = pixelFont(12);
  p->setFont(keywordFont);
  p->setPen(inkColor());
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
  for (const QString& line : wrappedValueLines(index.data(SingleFieldModel::valueRole).toString(), valueFont,
                                               right - left, fieldValueLines)) {
    p->drawText(QRect(left, y, right - left, fieldValueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fieldValueLine;
  }
  p->restore();
}

bool SingleFieldDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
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

// ---- the saved file's listing ---------------------------------------------------------------------

bool SavedTagModel::update(const Workspace& w) {
  const auto& edit = w.singleEdit;
  if (edit.saved == shared() && edit.query == query_) return false;
  query_ = edit.query;
  const auto& saved = edit.saved;
  show(saved,
       saved && saved->Preview ? matchingTagRowIndices(w, saved->Preview->Rows, query_) : std::vector<std::uint32_t>{});
  return true;
}

const TagValue* SavedTagModel::row(int at) const {
  const auto p = position(at);
  return p && record()->Preview ? &record()->Preview->Rows[*p] : nullptr;
}

QVariant SavedTagModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole: return text(r->Path + " · " + r->Keyword + " · " + r->VR);
    case keyRole: return text(r->Path);
    case valueRole: return text(r->Value);
    case Qt::AccessibleTextRole: return text(r->Path + " · " + r->Keyword + " · " + r->VR + " · " + r->Value);
    default: return {};
  }
}

QSize SavedTagDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const int width = std::max(1, view_->viewport()->width() - 8);
  const auto lines =
      wrappedValueLines(index.data(SavedTagModel::valueRole).toString(), pixelFont(13), width, savedValueLines);
  // An empty value keeps its line, empty.
  const int count = std::max<int>(1, static_cast<int>(lines.size()));
  return {width, savedPad + savedHead + savedGap + count * savedValueLine + savedPad + 1};
}

void SavedTagDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  enter(p, in_);
  const QRect r = option.rect;
  if (option.state & QStyle::State_Selected) p->fillRect(r, option.palette.highlight());
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());
  const int left = r.left() + 4, width = r.width() - 8;
  int y = r.top() + savedPad;
  const QFont headFont = pixelFont(12);
  p->setFont(headFont);
  p->setPen(mutedColor());
  p->drawText(QRect(left, y, width, savedHead), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(headFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  y += savedHead + savedGap;
  const QFont valueFont = pixelFont(13);
  p->setFont(valueFont);
  p->setPen(inkColor());
  for (const QString& line :
       wrappedValueLines(index.data(SavedTagModel::valueRole).toString(), valueFont, width, savedValueLines)) {
    p->drawText(QRect(left, y, width, savedValueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += savedValueLine;
  }
  p->restore();
}

// ---- the dialog -----------------------------------------------------------------------------------

SingleFileDialog::SingleFileDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("单文件编辑"));
  auto* col = vbox(this, 12);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  title_ = textLabel(QString(), strongText(22), this);
  header->addWidget(title_, 1);
  close_ = smallIconButton(QStringLiteral("关闭单文件编辑"), iconName::close, this);
  header->addWidget(close_, 0, Qt::AlignTop);
  col->addLayout(header);

  path_ = new ElidedLabel(11, true, 400, this, Qt::ElideMiddle);
  path_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  col->addWidget(path_);
  loading_ = textLabel(QStringLiteral("正在读取文件和编辑权限…"), mutedText(14), this);
  col->addWidget(loading_);
  error_ = new MessageStrip(true, this);
  col->addWidget(error_);

  body_ = new QStackedWidget(this);
  body_->addWidget(new QWidget(body_));
  body_->addWidget(buildEditor(w, changed));
  body_->addWidget(buildSaveChoice(w, changed));
  body_->addWidget(buildSaved(w, changed));
  col->addWidget(body_, 1);

  connectOperation(close_, &QToolButton::clicked, w, changed, closeSingleFileEdit);
}

QWidget* SingleFileDialog::buildEditor(Workspace& w, const syncRequest& changed) {
  auto* page = new QWidget(body_);
  auto* col = vbox(page, 12);
  auto* note = textLabel(QStringLiteral("选择左侧标签修改；原值保留到保存完成。只支持已有的顶层文本标签。"),
                         mutedText(12), page);
  note->setWordWrap(true);
  col->addWidget(note);
  fieldSearch_ = new SearchInput(QStringLiteral("搜索待编辑 Tag"), QStringLiteral("搜索编号、关键词或原值"), page);
  col->addWidget(fieldSearch_);

  auto* row = new QHBoxLayout();
  row->setSpacing(20);
  fields_ = new QListView(page);
  fields_->setAccessibleName(QStringLiteral("单文件全部 Tag"));
  fields_->setUniformItemSizes(true);
  fields_->setFrameShape(QFrame::NoFrame);
  fields_->setSelectionMode(QAbstractItemView::SingleSelection);
  fields_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  fields_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fields_->setMinimumSize(0, 0);
  fields_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  fieldModel_ = new SingleFieldModel(fields_);
  fields_->setModel(fieldModel_);
  fieldsIn_ = new rowEntrance(fields_);
  auto* delegate = new SingleFieldDelegate(fieldsIn_, fields_);
  fields_->setItemDelegate(delegate);
  row->addWidget(fields_, 1);

  // The detail pane scrolls when the window is too low for all of it.
  auto* scroll = new QScrollArea(page);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedWidth(360);
  scroll->setMinimumHeight(0);
  scroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  detail_ = new QStackedWidget(scroll);
  scroll->setWidget(detail_);
  row->addWidget(scroll);

  auto* selectedPane = new QWidget(detail_);
  auto* pane = vbox(selectedPane, 9);
  keyword_ = selectableLabel(QString(), 16, selectedPane, 600);
  keyword_->setWordWrap(true);
  pane->addWidget(keyword_);
  meta_ = textLabel(QString(), mutedText(11), selectedPane);
  pane->addWidget(meta_);
  pane->addWidget(textLabel(QStringLiteral("原始值"), mutedText(12), selectedPane));
  original_ = textBox(QStringLiteral("单文件原始值"), QStringLiteral("空值"), 90, 13, selectedPane);
  original_->setReadOnly(true);
  pane->addWidget(original_);
  pane->addWidget(textLabel(QStringLiteral("修改后的值"), mutedText(12), selectedPane));
  value_ = textBox(QStringLiteral("单文件新值"), QStringLiteral("输入新值；留空表示清空"), 110, 14, selectedPane);
  pane->addWidget(value_);
  validation_ = selectableLabel(QString(), 12, selectedPane);
  validation_->setWordWrap(true);
  validation_->setMaximumHeight(3 * QFontMetrics(pixelFont(12)).lineSpacing() + 2);
  pane->addWidget(validation_);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  undo_ = actionButton(QStringLiteral("撤销此标签"), iconName::refresh, false, selectedPane);
  stage_ = actionButton(QStringLiteral("加入修改"), iconName::check, true, selectedPane);
  actions->addWidget(undo_);
  actions->addWidget(stage_);
  actions->addStretch(1);
  pane->addLayout(actions);
  hint_ = textLabel(QStringLiteral("请先加入修改或撤销此标签，再选择其他标签。"), mutedText(11), selectedPane);
  hint_->setWordWrap(true);
  pane->addWidget(hint_);
  pane->addStretch(1);
  detail_->addWidget(selectedPane);

  noSelection_ = new QWidget(detail_);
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
  footer_ = textLabel(QString(), mutedText(12), page);
  footerRow->addWidget(footer_, 1);
  cancel_ = actionButton(QStringLiteral("取消编辑"), iconName::close, false, page);
  save_ = actionButton(QStringLiteral("保存修改"), iconName::check, true, page);
  footerRow->addWidget(cancel_);
  footerRow->addWidget(save_);
  col->addLayout(footerRow);

  const auto query = [](Workspace& s, const QString& typed) { s.singleEdit.query = bytes(typed); };
  connectOperation(fieldSearch_, &SearchInput::edited, w, changed, query);
  // A field is chosen by its edit button, or by Enter or a double click on its row.
  const auto choose = [this, &w, changed](int at) {
    const SingleFileEditField* f = fieldModel_->field(at);
    if (!f || !f->Editable || unstaged(w.singleEdit)) return;
    selectSingleField(w, f->Tag);
    changed();
    QTimer::singleShot(0, value_, [box = value_] {
      if (box->isVisible()) box->setFocus(Qt::OtherFocusReason);
    });
  };
  copyRowValues(fields_, w, [this](int at) {
    const SingleFileEditField* f = fieldModel_->field(at);
    return f ? f->Value : std::string();
  });
  connect(delegate, &SingleFieldDelegate::editClicked, this, choose);
  connect(fields_, &QListView::activated, this, [choose](const QModelIndex& index) { choose(index.row()); });
  connectOperation(value_, &QPlainTextEdit::textChanged, w, changed,
                   [this](Workspace& s) { setSingleValue(s, bytes(value_->toPlainText())); });
  connectOperation(undo_, &QPushButton::clicked, w, changed, undoSingleField);
  connectOperation(stage_, &QPushButton::clicked, w, changed, [](Workspace& s) { stageValue(s); });
  connectOperation(cancel_, &QPushButton::clicked, w, changed, closeSingleFileEdit);
  connectOperation(save_, &QPushButton::clicked, w, changed, moveToSaveChoice);
  return page;
}

QWidget* SingleFileDialog::buildSaveChoice(Workspace& w, const syncRequest& changed) {
  auto* page = new QWidget(body_);
  auto* col = vbox(page, 12);
  choiceText_ = textLabel(QString(), plainText(15), page);
  col->addWidget(choiceText_);
  auto* explain = textLabel(
      QStringLiteral("另存为会保留当前文件。保存到当前路径会先创建原文件备份，并校验写入后的标签及像素数据。"),
      mutedText(13), page);
  explain->setWordWrap(true);
  col->addWidget(explain);
  col->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  back_ = actionButton(QStringLiteral("返回编辑"), iconName::sliders, false, page);
  inPlace_ = actionButton(QStringLiteral("保存到当前路径"), iconName::check, false, page);
  copy_ = actionButton(QStringLiteral("另存为…"), iconName::folder, true, page);
  buttons->addWidget(back_);
  buttons->addStretch(1);
  buttons->addWidget(inPlace_);
  buttons->addWidget(copy_);
  col->addLayout(buttons);
  savingRow_ = new QWidget(page);
  auto* saving = hbox(savingRow_, 8);
  savingIcon_ = new AnimatedIcon(iconName::refresh, 15, accentColor(), savingRow_);
  saving->addWidget(savingIcon_);
  saving->addWidget(textLabel(QStringLiteral("正在保存并校验，请稍候…"), mutedText(12), savingRow_));
  saving->addStretch(1);
  col->addWidget(savingRow_);

  connectOperation(back_, &QPushButton::clicked, w, changed, backToEditing);
  connectOperation(inPlace_, &QPushButton::clicked, w, changed, [](Workspace& s) { saveSingleEdits(s, true); });
  connectOperation(copy_, &QPushButton::clicked, w, changed, [](Workspace& s) { saveSingleEdits(s, false); });
  return page;
}

QWidget* SingleFileDialog::buildSaved(Workspace& w, const syncRequest& changed) {
  auto* page = new QWidget(body_);
  auto* col = vbox(page, 12);
  savedPath_ = selectableLabel(QString(), 13, page);
  savedPath_->setWordWrap(true);
  col->addWidget(savedPath_);
  backup_ = selectableLabel(QString(), 11, page);
  backup_->setProperty("muted", true);
  backup_->setWordWrap(true);
  col->addWidget(backup_);

  listing_ = new QWidget(page);
  auto* list = vbox(listing_, 12);
  readBack_ =
      textLabel(QStringLiteral("以下为保存后从磁盘重新读取的实际值；此前批量记录已清空。"), plainText(12), listing_);
  readBack_->setProperty("tone", QStringLiteral("success"));
  readBack_->setWordWrap(true);
  list->addWidget(readBack_);
  savedSearch_ = new SearchInput(QStringLiteral("搜索已保存 Tag"), QStringLiteral("搜索已保存的 Tag 或值"), listing_);
  list->addWidget(savedSearch_);
  saved_ = new QListView(listing_);
  saved_->setAccessibleName(QStringLiteral("保存文件实际 Tag"));
  saved_->setFrameShape(QFrame::NoFrame);
  saved_->setSelectionMode(QAbstractItemView::SingleSelection);
  saved_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  saved_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  saved_->setResizeMode(QListView::Adjust);  // rows are measured again at the new width
  saved_->setMinimumHeight(0);
  saved_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  savedModel_ = new SavedTagModel(saved_);
  saved_->setModel(savedModel_);
  savedIn_ = new rowEntrance(saved_);
  saved_->setItemDelegate(new SavedTagDelegate(savedIn_, saved_));
  list->addWidget(saved_, 1);
  col->addWidget(listing_, 1);

  unread_ = new QWidget(page);
  auto* unread = vbox(unread_, 0);
  warning_ =
      textLabel(QStringLiteral(
                    "文件已写入磁盘，但无法完成回读。请检查保存文件；备份路径如上。此前批量记录已清空，需要重新预览。"),
                plainText(13), unread_);
  warning_->setProperty("tone", QStringLiteral("warning"));
  warning_->setWordWrap(true);
  unread->addWidget(warning_);
  unread->addStretch(1);
  col->addWidget(unread_, 1);

  auto* footerRow = new QHBoxLayout();
  footerRow->setSpacing(12);
  footerRow->addStretch(1);
  openFolder_ = actionButton(QStringLiteral("打开保存目录"), iconName::folder, false, page);
  done_ = actionButton(QStringLiteral("完成单文件修改"), iconName::check, true, page);
  footerRow->addWidget(openFolder_);
  footerRow->addWidget(done_);
  col->addLayout(footerRow);

  copyRowValues(saved_, w, [this](int at) {
    const TagValue* r = savedModel_->row(at);
    return r ? r->Value : std::string();
  });
  connectOperation(savedSearch_, &SearchInput::edited, w, changed,
                   [](Workspace& s, const QString& typed) { s.singleEdit.query = bytes(typed); });
  connectOperation(openFolder_, &QPushButton::clicked, w, changed, openSingleFileSavedFolder);
  connectOperation(done_, &QPushButton::clicked, w, changed, closeSingleFileEdit);
  return page;
}

void SingleFileDialog::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  showText(title_, text(singleFileDialogTitle(e)));
  close_->setEnabled(canCloseSingleFileDialog(w));
  path_->setFullText(text(e.path));
  loading_->setVisible(e.loading);
  error_->setVisible(!e.loading && !e.err.empty());
  if (error_->text() != text(e.err)) error_->setText(text(e.err));

  int body = 0;
  if (e.loading) {
    body = 0;
  } else if (e.mode == "save") {
    body = 2;
  } else if (e.mode == "saved") {
    body = e.saved ? 3 : 0;
  } else {
    body = e.snapshot ? 1 : 0;
  }
  body_->setCurrentIndex(body);
  if (body != shownBody_) {
    // Each body starts with the keyboard where its work is: the search, the copy, the finish.
    shownBody_ = body;
    QWidget* const firsts[] = {nullptr, fieldSearch_->input(), copy_, done_};
    QWidget* first = firsts[body];
    if (first && isVisible()) first->setFocus(Qt::OtherFocusReason);
  }
  switch (body) {
    case 1: syncEditor(w); break;
    case 2: syncSaveChoice(w); break;
    case 3: syncSaved(w); break;
    default: break;
  }
}

void SingleFileDialog::syncEditor(const Workspace& w) {
  const auto& e = w.singleEdit;
  fieldSearch_->sync(text(e.query));
  if (fieldModel_->update(e)) {
    fieldsIn_->play();
    // The field being edited stays in sight when the search changes around it.
    for (int i = 0; i < fieldModel_->rowCount() && !e.selected.empty(); ++i) {
      if (fieldModel_->field(i)->Tag == e.selected) {
        fields_->scrollTo(fieldModel_->index(i), QAbstractItemView::PositionAtCenter);
        break;
      }
    }
  }
  if (e.list.generation != fieldsGeneration_) {
    fieldsGeneration_ = e.list.generation;
    fields_->scrollToTop();
  }
  showText(footer_, text(singleFileEditorFooter(e, static_cast<std::size_t>(fieldModel_->rowCount()))));
  save_->setEnabled(canMoveToSaveChoice(w));

  const SingleFileEditField* f = selectedField(e);
  detail_->setCurrentWidget(f ? detail_->widget(0) : noSelection_);
  if (!f) return;
  showText(keyword_, text(f->Keyword));
  showText(meta_, text(f->Tag + " · VR " + f->VR + " · VM " + f->VM));
  showPlain(original_, text(f->Value));
  showPlain(value_, text(e.value));
  // Checked again at every sync: the engine's verdict on the text as it stands now.
  if (const auto refused = selectedValueError(w)) {
    showText(validation_, text(refused->message));
    setPixelSize(validation_, 12);
    setTone(validation_, "danger");
  } else {
    showText(validation_, QStringLiteral("通过标签格式校验 · 保存时再次校验"));
    setPixelSize(validation_, 11);
    setTone(validation_, "success");
  }
  stage_->setEnabled(canStageSelectedValue(w));
  hint_->setVisible(unstaged(e));
}

void SingleFileDialog::syncSaveChoice(const Workspace& w) {
  const auto& e = w.singleEdit;
  showText(choiceText_, text(singleFileSaveChoiceText(e)));
  for (ActionButton* b : {back_, inPlace_, copy_}) b->setEnabled(!e.saving);
  savingRow_->setVisible(e.saving);
  savingIcon_->setSpinning(e.saving, QStringLiteral("single-file-saving"));
}

void SingleFileDialog::syncSaved(const Workspace& w) {
  const auto& e = w.singleEdit;
  const SingleFileSaveResult& r = *e.saved;
  showText(savedPath_, text(r.Path));
  backup_->setVisible(!r.BackupPath.empty());
  showText(backup_, text("原文件备份：" + r.BackupPath));
  listing_->setVisible(r.Preview.has_value());
  unread_->setVisible(!r.Preview.has_value());
  savedSearch_->sync(text(e.query));
  if (savedModel_->update(w)) savedIn_->play();
  if (e.list.generation != savedGeneration_) {
    savedGeneration_ = e.list.generation;
    saved_->scrollToTop();
  }
  openFolder_->setEnabled(canOpenSingleFileSavedFolder(w));
  done_->setEnabled(canFinishSingleFileEdit(w));
}

void SingleFileDialog::keyPressEvent(QKeyEvent* event) {
  // Enter on a button presses it; elsewhere it does nothing (a new line in the value box).
  if (!pressFocusedButton(event)) ScreenWidget::keyPressEvent(event);
}

dialogEntry singleFileDialogEntry(Workspace& w, syncRequest changed) {
  dialogEntry entry{[](const Workspace& s) { return s.singleEdit.active() && s.singleEdit.mode != "discard"; },
                    dismissSingleFileDialog, new SingleFileDialog(w, std::move(changed))};
  entry.look.backdrop = QColor(20, 30, 48, 56);
  entry.look.padding = 24;
  entry.look.panel = QStringLiteral("singleFileDialogPanel");
  entry.look.size = [](const Workspace& s, QSize area) {
    const auto size = singleFileDialogSize(s.singleEdit, area.width(), area.height());
    return QSize(size.width, size.height);
  };
  return entry;
}

// ---- the discard question -------------------------------------------------------------------------

SingleFileDiscardAlert::SingleFileDiscardAlert(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("放弃未保存的修改？"));
  auto* col = vbox(this, 12);
  col->addWidget(textLabel(QStringLiteral("放弃未保存的修改？"), strongText(17), this));
  col->addWidget(textLabel(QStringLiteral("此文件的修改尚未写入磁盘。"), mutedText(13), this));
  col->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addStretch(1);
  keep_ = actionButton(QStringLiteral("继续编辑"), std::nullopt, false, this);
  discard_ = actionButton(QStringLiteral("放弃修改"), std::nullopt, true, this);
  buttons->addWidget(keep_);
  buttons->addWidget(discard_);
  col->addLayout(buttons);
  connectOperation(keep_, &QPushButton::clicked, w, changed, [](Workspace& s) { answerSingleFileDiscard(s, false); });
  connectOperation(discard_, &QPushButton::clicked, w, changed, [](Workspace& s) { answerSingleFileDiscard(s, true); });
}

void SingleFileDiscardAlert::showEvent(QShowEvent* event) {
  ScreenWidget::showEvent(event);
  keep_->setFocus(Qt::OtherFocusReason);  // the safe answer first
}

void SingleFileDiscardAlert::keyPressEvent(QKeyEvent* event) {
  if (!pressFocusedButton(event)) ScreenWidget::keyPressEvent(event);
}

dialogEntry singleFileDiscardAlertEntry(Workspace& w, syncRequest changed) {
  // No close: neither Escape nor the backdrop answers the question.
  dialogEntry entry{[](const Workspace& s) { return s.singleEdit.mode == "discard"; },
                    {},
                    new SingleFileDiscardAlert(w, std::move(changed))};
  entry.look.size = [](const Workspace&, QSize area) { return QSize(440, 180).boundedTo(area - QSize(64, 64)); };
  return entry;
}

}  // namespace selvane::ui

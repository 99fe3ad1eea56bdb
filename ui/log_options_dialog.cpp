/*
 * Builds one form row per entry of kLogOptions and, for each row, a reader that writes that row's
 * control back into a LogOptions. An on-off entry becomes a check box; any other entry becomes a
 * text field holding either a duration text or a plain number. accept runs the readers in row
 * order on a copy of the held options. Only when every reader succeeds is the copy stored and the
 * dialog closed; "Check this port" is only passed on as a signal.
 */
#include "ui/log_options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// The view need not end in a null character, so its size is passed explicitly.
QString TextOf(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LogOptionsDialog::LogOptionsDialog(const QString& port, const LogOptions& options, QWidget* parent)
    : QDialog(parent), m_options(options), m_problem(new QLabel(this)) {
  setWindowTitle(tr("Log options of %1").arg(port));
  setObjectName("LogOptionsDialog");
  auto* rows = new QFormLayout;
  for (const LogOption& option : kLogOptions) {
    const QString label = TextOf(option.label);
    if (option.kind == LogOption::Kind::kOnOff) {
      auto* box = new QCheckBox(label, this);
      box->setObjectName(TextOf(option.storedName));
      // Any nonzero stored value shows as checked; reading back writes exactly 1 or 0.
      box->setChecked(options.*option.field != 0);
      rows->addRow(box);
      m_readers.push_back([box, field = option.field](LogOptions& read, QString&) {
        read.*field = box->isChecked() ? 1 : 0;
        return true;
      });
      continue;
    }
    const bool duration = option.kind == LogOption::Kind::kDuration;
    auto* edit = new QLineEdit(duration ? TextOf(DurationOptionText(options.*option.field))
                                        : QString::number(options.*option.field),
                               this);
    edit->setObjectName(TextOf(option.storedName));
    rows->addRow(label, edit);
    m_readers.push_back([edit, &option, label, duration](LogOptions& read, QString& problem) {
      // Surrounding blanks are trimmed before parsing; an empty result means the text was refused.
      const auto number = ParseLogOption(option, edit->text().trimmed().toStdString());
      if (!number) {
        problem = duration ? tr("%1: a time such as 90s, 10m or 2h, or off").arg(label)
                           : tr("%1: a whole number, K, M or G may follow").arg(label);
        // The focus goes to the refused field, so the user can correct it at once.
        edit->setFocus();
        return false;
      }
      read.*option.field = *number;
      return true;
    });
  }
  m_problem->setObjectName("problem");
  m_problem->setWordWrap(true);
  m_problem->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* check = buttons->addButton(tr("Check this port"), QDialogButtonBox::ActionRole);
  check->setObjectName("checkPort");
  connect(check, &QPushButton::clicked, this, &LogOptionsDialog::checkPortClicked);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows);
  layout->addWidget(m_problem);
  layout->addWidget(buttons);
}

void LogOptionsDialog::accept() {
  // Readers write into a copy, so a refused field leaves m_options exactly as it was, including
  // fields read before it.
  LogOptions read = m_options;
  QString problem;
  // Stops at the first refusal: if the second and fourth fields are bad, only the second's reason
  // shows.
  for (const Reader& reader : m_readers) {
    if (reader(read, problem)) continue;
    m_problem->setText(problem);
    m_problem->show();
    return;
  }
  m_options = read;
  QDialog::accept();
}

}  // namespace ui

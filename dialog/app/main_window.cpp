/*
 * Builds a small window titled "brindle" whose single label names the settings program and, when
 * started with initializeData, marks it as the first configuration.
 */
#include "dialog/app/main_window.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brindle {

MainWindow::MainWindow(bool initializeData, QWidget* parent) : QWidget(parent), initializeData_(initializeData) {
  setWindowTitle(QStringLiteral("brindle"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(initializeData ? QStringLiteral("Tidewatch settings (first configuration)")
                                              : QStringLiteral("Tidewatch settings"),
                               this));
}

}  // namespace brindle

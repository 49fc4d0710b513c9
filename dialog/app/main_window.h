#pragma once
// The window brindle shows while the settings dialog is being built: it names the
// program and the mode it was started in.
#include <QWidget>

namespace brindle {

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(bool initializeData, QWidget* parent = nullptr);

  bool InitializeData() const { return initializeData_; }

 private:
  bool initializeData_;
};

}  // namespace brindle

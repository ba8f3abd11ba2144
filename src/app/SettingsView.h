#pragma once

#include <QWidget>

class HereView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SettingsModel;

// The content of the settings window: server, org, e-mail and password, sign-in
// or save, the demo, and what the audience can have. Built anew at every
// showing over the one model that keeps its state.
class SettingsView : public QWidget {
public:
    explicit SettingsView(SettingsModel& model, QWidget* parent = nullptr);

    // What the two buttons run.
    void apply();
    void demo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* addOffer(QVBoxLayout* layout, const QString& label);
    void refresh();

    SettingsModel& model;
    QLineEdit* server;
    QLineEdit* org;
    QLineEdit* email;
    QLineEdit* password;
    QPushButton* tryDemo;
    QPushButton* save;
    QLabel* message;
    QWidget* audience;
    QWidget* offers;
    QCheckBox* pictures;
    QCheckBox* download;
    QCheckBox* nearby;
    QVBoxLayout* audienceLayout;
    HereView* here = nullptr;
    QLabel* note;
};

#pragma once
// The pairing code in large type with its copy button; and the QR code of the pairing link.
#include <QLabel>
#include <QWidget>

class PressableButton;

class PairingCodeWidget : public QWidget {
    Q_OBJECT
public:
    explicit PairingCodeWidget(QWidget* parent = nullptr);
    void setCode(const QString& code);
    QString shownCode() const { return codeLabel_->text(); }
    PressableButton* copyButton() const { return copy_; }

private:
    void setCopied(bool copied);

    QString code_;
    QLabel* codeLabel_;
    PressableButton* copy_;
};

// A QR code at error-correction level L, dark modules on white with a quiet border.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget* parent = nullptr);
    void setContent(const QString& content);
    const QString& content() const { return content_; }
    QSize sizeHint() const override { return {176, 176}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString content_;
    std::vector<std::vector<bool>> modules_;
};

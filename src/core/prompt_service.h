#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// One question put to the user. Its texts are catalogue keys or text already translated; the host
// shows them through App.strings.text(), which leaves text that is not a key as it is.
// QML shows it (see qml/core/PromptHost.qml) and answers it
// through `accept`/`reject`; the controller that asked awaits `finished`.
// One text field of a form question.
struct PromptField
{
    QString label; // catalogue key or text
    QString text; // initial value
    QString suffix; // shown after the value ("KiB/s"), none when empty
    bool numeric = false; // digits only
};

class PromptRequest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Prompt requests are made by the prompt service")
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString acceptText READ acceptText CONSTANT)
    Q_PROPERTY(QString rejectText READ rejectText CONSTANT)
    Q_PROPERTY(bool destructive READ destructive CONSTANT)
    Q_PROPERTY(bool acceptFocused READ acceptFocused CONSTANT)
    Q_PROPERTY(QStringList options READ options CONSTANT)
    Q_PROPERTY(QStringList optionDetails READ optionDetails CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool secret READ secret CONSTANT)
    Q_PROPERTY(bool multiline READ multiline CONSTANT)
    Q_PROPERTY(QString checkLabel READ checkLabel CONSTANT)
    Q_PROPERTY(QVariantList fields READ fieldList CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString acceptIcon READ acceptIcon CONSTANT)
    // Answered, here or elsewhere (the screen that asked went away and dismissed it).
    Q_PROPERTY(bool answered READ isAnswered NOTIFY finished)

public:
    // Form: several text fields. Message: a text and one button that closes it.
    enum class Kind { Confirm, ChooseOne, Text, Form, Message };
    Q_ENUM(Kind)

    struct Question
    {
        Kind kind = Kind::Confirm;
        QString title;
        QString message;
        QString acceptText;
        QString rejectText;
        bool destructive = false;
        // The accept button takes the focus when the dialog opens, so Enter answers yes.
        bool acceptFocused = false;
        QStringList options; // ChooseOne: the titles
        QStringList optionDetails; // ChooseOne: a second line under each title (may be empty)
        int selectedIndex = -1; // ChooseOne
        QString text; // Text: initial value
        bool secret = false; // Text: obscured entry
        bool multiline = false; // Text: a field of several lines
        QString checkLabel; // Confirm: a check box under the message, unchecked at first
        QList<PromptField> fields; // Form: the text fields, in order
        QString icon; // a line icon (qml/icons) above the title; none by default
        QString acceptIcon; // a line icon on the accept button; none by default
    };

    explicit PromptRequest(Question question, QObject *parent = nullptr);

    [[nodiscard]] Kind kind() const { return _question.kind; }
    [[nodiscard]] QString title() const { return _question.title; }
    [[nodiscard]] QString message() const { return _question.message; }
    [[nodiscard]] QString acceptText() const { return _question.acceptText; }
    [[nodiscard]] QString rejectText() const { return _question.rejectText; }
    [[nodiscard]] bool destructive() const { return _question.destructive; }
    [[nodiscard]] bool acceptFocused() const { return _question.acceptFocused; }
    [[nodiscard]] QStringList options() const { return _question.options; }
    [[nodiscard]] QStringList optionDetails() const { return _question.optionDetails; }
    [[nodiscard]] int selectedIndex() const { return _question.selectedIndex; }
    [[nodiscard]] QString text() const { return _question.text; }
    [[nodiscard]] bool secret() const { return _question.secret; }
    [[nodiscard]] bool multiline() const { return _question.multiline; }
    [[nodiscard]] QString checkLabel() const { return _question.checkLabel; }
    [[nodiscard]] const QList<PromptField> &fields() const { return _question.fields; }
    // The fields for QML: {label, text, suffix, numeric} each.
    [[nodiscard]] QVariantList fieldList() const;
    [[nodiscard]] QString icon() const { return _question.icon; }
    [[nodiscard]] QString acceptIcon() const { return _question.acceptIcon; }

    [[nodiscard]] bool isAnswered() const { return _answered; }
    [[nodiscard]] bool accepted() const { return _accepted; }
    [[nodiscard]] QVariant value() const { return _value; }

    // Confirm: no value, or the check box's state when there is one. ChooseOne: the chosen
    // index. Text: the entered text. Form: the fields' texts, in order.
    Q_INVOKABLE void accept(const QVariant &value = {});
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void finished();

private:
    void finish(bool accepted, QVariant value);

    Question _question;
    bool _answered = false;
    bool _accepted = false;
    QVariant _value;
};

// The only way a controller asks the user something. Controllers `co_await` these; the QML
// host fulfils them and tests script them (tests/support/scripted_prompt_service.h).
class PromptService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")

public:
    using QObject::QObject;

    // True when the user confirmed.
    virtual QCoro::Task<bool> confirm(PromptRequest::Question question);
    // The chosen index, or nullopt when dismissed.
    virtual QCoro::Task<std::optional<int>> chooseOne(PromptRequest::Question question);
    // The entered text, or nullopt when dismissed.
    virtual QCoro::Task<std::optional<QString>> askText(PromptRequest::Question question);
    // A confirmation with the check box `question.checkLabel`: the box's state when the user
    // confirmed, nullopt otherwise.
    virtual QCoro::Task<std::optional<bool>> confirmWithCheck(PromptRequest::Question question);
    // The texts of `question.fields` in their order, or nullopt when dismissed.
    virtual QCoro::Task<std::optional<QStringList>> askFields(PromptRequest::Question question);
    // Shows a message with one button; returns once it is closed.
    virtual QCoro::Task<> inform(PromptRequest::Question question);

    // Dismisses whatever is open (the screen that asked went away).
    Q_INVOKABLE void dismissAll();

Q_SIGNALS:
    // The host shows `request` and answers it; it owns nothing (the service does).
    void requested(PromptRequest *request);

protected:
    // Shows one request and waits for its answer. Overridden by the scripted fake.
    virtual QCoro::Task<PromptRequest *> ask(PromptRequest::Question question);

private:
    QList<QPointer<PromptRequest>> _open;
};

// Short messages at the bottom of the screen ("snack bar"). Screens post texts already
// translated; the root view shows them one after another.
class MessageChannel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the application")

public:
    using QObject::QObject;

    Q_INVOKABLE void show(const QString &text) { Q_EMIT messagePosted(text); }

Q_SIGNALS:
    void messagePosted(const QString &text);
};

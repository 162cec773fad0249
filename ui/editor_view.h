#pragma once

#include "params/editor_model.h"

namespace dc {

class TForm1;

// The editor fields of the main window as an EditorView: edits and memos by their text, lists by
// their selection, check boxes by their state (setting one emits its change, so its click rule
// runs), and the list rules run on the window.
class WidgetEditorView : public EditorView {
  public:
    explicit WidgetEditorView(TForm1& window) : window_(window) {}

    QString Text(const QString& control) const override;
    void SetText(const QString& control, const QString& text) override;
    int Position(const QString& list) const override;
    void SetPosition(const QString& list, int position) override;
    int ItemCount(const QString& list) const override;
    void SetPositionByText(const QString& list, const QString& text) override;
    QString SelectedText(const QString& list) const override;
    bool Checked(const QString& box) const override;
    void SetChecked(const QString& box, bool on) override;
    void RunRule(EditorRule rule) override;

  private:
    TForm1& window_;
};

}  // namespace dc

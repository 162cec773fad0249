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

    QString text(const QString& control) const override;
    void setText(const QString& control, const QString& text) override;
    int position(const QString& list) const override;
    void setPosition(const QString& list, int position) override;
    int itemCount(const QString& list) const override;
    void setPositionByText(const QString& list, const QString& text) override;
    QString selectedText(const QString& list) const override;
    bool checked(const QString& box) const override;
    void setChecked(const QString& box, bool on) override;
    void runRule(EditorRule rule) override;

  private:
    TForm1& window_;
};

}  // namespace dc

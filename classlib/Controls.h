#pragma once
// The small set of controls the windows are built from: panels that align
// to their parent's edges, speed buttons with two-image glyphs and a label
// that keeps its right edge. Each keeps its bounds as plain integers, which
// may be zero or negative when a formula says so; the widget is then shown
// with no area.

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractItemView;
class QKeyEvent;

// The selection of a list or tree is not shown while it has no focus.
void HideInactiveSelection(QWidget* widget);

// Called after a list or tree has handled a key: the arrows, Home, End,
// Page Up and Page Down without Shift or Ctrl select the entry they land on,
// and only that one, also when it already had the focus frame (as after
// Tab), so that Enter then acts on it. With Shift or Ctrl they keep the
// view's own meaning (extend the selection, move only the focus frame).
void SelectWhereKeysLand(QAbstractItemView* view, const QKeyEvent* event);

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

template <class Base> class TControl : public Base {
public:
    explicit TControl(QWidget* parent) : Base(parent) {}

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }

    void SetBounds(int left, int top, int width, int height) {
        if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
            return;
        const bool sized = width != FWidth || height != FHeight;
        FLeft = left;
        FTop = top;
        FWidth = width;
        FHeight = height;
        Base::setGeometry(left, top, width > 0 ? width : 0, height > 0 ? height : 0);
        BoundsChanged(sized);
    }

protected:
    virtual void BoundsChanged(bool /*sized*/) {}

private:
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
};

using TMouseButtonEvent =
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(Qt::KeyboardModifiers shift, int x, int y)>;

// A borderless panel in the window's face colour. Children with an
// alignment are stacked against its edges in the order they were created:
// top ones from the top, bottom ones from the bottom, then left ones from
// the left, right ones from the right, and the client one takes the rest.
class TPanel : public TControl<QWidget> {
public:
    explicit TPanel(QWidget* parent, TAlign align = alNone);

    TAlign Align() const { return FAlign; }

    // A single sunken edge two pixels wide, drawn inside the bounds; the
    // client area shrinks by two pixels on each side.
    void SetBorderSingle(bool value);
    void SetColor(const QColor& color);

    // A widget that fills the panel's client area.
    void SetFill(QWidget* widget);

    // The parent for children placed in client coordinates, inside the
    // border; mouse events over it reach the panel.
    QWidget* ClientWidget();

    // Lays out the aligned child panels again.
    void Realign();

    void setVisible(bool visible) override;

    TMouseButtonEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseButtonEvent OnMouseUp;
    // Runs after the panel has changed its size (the window's resize event).
    std::function<void()> OnResize;

protected:
    void BoundsChanged(bool sized) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect ClientRect() const;

    TAlign FAlign;
    bool FBorderSingle = false;
    bool FRealigning = false;
    QWidget* FFill = nullptr;
    QWidget* FClientWidget = nullptr;
    std::vector<TPanel*> FAligned;
};

// A button with no caption that shows a glyph. With NumGlyphs 2 the glyph
// holds the normal image and, right of it, the one shown while disabled.
class TSpeedButton : public TControl<QAbstractButton> {
public:
    explicit TSpeedButton(QWidget* parent);

    void SetGlyph(const QPixmap& glyph, int numGlyphs);
    // Flat buttons show a frame only while the pointer is over them.
    bool Flat = false;
    // -1 centres the glyph; 0 or more puts it that far from the left edge.
    int Margin = -1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap FGlyph;
    int FNumGlyphs = 1;
    bool FHover = false;
    // The image last drawn, for the glyph image and face it was made for.
    QImage FShown;
    QRgb FShownFace = 0;
    int FShownIndex = -1;
    bool FShownOutlined = false;
};

// A text that sizes itself to its caption and keeps its right edge when the
// caption changes.
class TLabel : public TControl<QWidget> {
public:
    explicit TLabel(QWidget* parent);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    void SetFont(const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void AutoSize();

    QString FCaption;
};

/*
 * Implements the selection helpers for lists and trees, and the panels, speed buttons and labels.
 * Geometry runs through SetBounds, which stores the numbers, sizes the widget and calls
 * BoundsChanged; a panel answers by laying out its own children and then asking its host to lay
 * out again. Realign therefore has a guard against being entered twice. Speed buttons keep the
 * image they last drew and rebuild it when the face or the chosen glyph image changes, while
 * labels recompute their bounds from font and caption.
 */
#include "Controls.h"

#include "Accessible.h"
#include "Contrast.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

// Gives the inactive colour group the active group's plain background and text colours, so a
// selected row looks like an unselected one there.
void HideInactiveSelection(QWidget* widget) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Base));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::Text));
    widget->setPalette(pal);
}

void SelectWhereKeysLand(QAbstractItemView* view, const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        break;
    default:
        return;
    }
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return;
    QItemSelectionModel* selection = view->selectionModel();
    const QModelIndex current = view->currentIndex();
    if (!selection || !current.isValid())
        return;
    // Nothing to do when the current row is already the only one selected. The parents are
    // compared as well because row numbers in a tree start again under each parent.
    const QModelIndexList rows = selection->selectedRows();
    if (rows.size() == 1 && rows.first().row() == current.row() &&
        rows.first().parent() == current.parent())
        return;
    selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Here the key left the focus frame where it was (the view would have
    // selected the entry it moved to): the view tells readers nothing.
    Accessible::FocusStays(view, current);
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget* parent, TAlign align) : TControl<QWidget>(parent), FAlign(align) {
    Accessible::Install();
    setAutoFillBackground(true);
    setMouseTracking(true);
    // The order of construction is the order of stacking. A panel whose parent is not a TPanel
    // joins no list, so its alignment has no effect.
    if (align != alNone)
        if (auto* host = dynamic_cast<TPanel*>(parent))
            host->FAligned.push_back(this);
}

void TPanel::SetBorderSingle(bool value) {
    FBorderSingle = value;
    Realign();
    update();
}

void TPanel::SetColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TPanel::SetFill(QWidget* widget) {
    FFill = widget;
    Realign();
}

QWidget* TPanel::ClientWidget() {
    if (!FClientWidget) {
        // Made on first use. A child added to a parent already on screen stays hidden until shown,
        // hence the explicit show, and Realign gives it its size at once.
        FClientWidget = new QWidget(this);
        FClientWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
        FClientWidget->show();
        Realign();
    }
    return FClientWidget;
}

// Works from the stored bounds, not the widget's own size: 100 by 50 with a border gives (2, 2,
// 96, 46). A bordered panel narrower than 4 gets a negative width.
QRect TPanel::ClientRect() const {
    const int edge = FBorderSingle ? 2 : 0;
    return QRect(edge, edge, Width() - 2 * edge, Height() - 2 * edge);
}

void TPanel::Realign() {
    // Placing a child calls its BoundsChanged, which calls back into this method on the host; the
    // guard ends that loop.
    if (FRealigning)
        return;
    FRealigning = true;
    const QRect client = ClientRect();
    int left = client.left();
    int top = client.top();
    // Right and bottom are exclusive edges, one past the last pixel, unlike QRect's right() and
    // bottom(), so differences are plain widths and heights.
    int right = client.left() + client.width();
    int bottom = client.top() + client.height();
    auto place = [&](TAlign align) {
        for (TPanel* c : FAligned) {
            // Hidden panels take no room; setVisible lays out again when one comes or goes.
            if (c->FAlign != align || c->isHidden())
                continue;
            switch (align) {
            case alTop:
                c->SetBounds(left, top, right - left, c->Height());
                top += c->Height();
                break;
            case alBottom:
                bottom -= c->Height();
                c->SetBounds(left, bottom, right - left, c->Height());
                break;
            case alLeft:
                c->SetBounds(left, top, c->Width(), bottom - top);
                left += c->Width();
                break;
            case alRight:
                right -= c->Width();
                c->SetBounds(right, top, c->Width(), bottom - top);
                break;
            case alClient:
                c->SetBounds(left, top, right - left, bottom - top);
                break;
            case alNone:
                break;
            }
        }
    };
    // Each pass shrinks the rectangle left for the next. In a 200 by 100 client area, a top panel
    // 20 high and a left one 50 wide leave (50, 20, 150, 80) for the client panel.
    place(alTop);
    place(alBottom);
    place(alLeft);
    place(alRight);
    place(alClient);
    const QRect shown(client.left(), client.top(), qMax(0, client.width()),
                      qMax(0, client.height()));
    // The fill and client widgets get the whole client area, regardless of aligned panels. They
    // are set directly, without SetBounds, so negative sizes are cut to 0 beforehand.
    if (FFill)
        FFill->setGeometry(shown);
    if (FClientWidget)
        FClientWidget->setGeometry(shown);
    FRealigning = false;
}

void TPanel::BoundsChanged(bool sized) {
    if (sized)
        Realign();
    // An aligned panel is laid out by its host: moved or sized, it goes back
    // to its place in the order.
    if (FAlign != alNone)
        if (auto* host = dynamic_cast<TPanel*>(parentWidget()))
            host->Realign();
    // Comes last, so the handler sees the bounds the host has settled on; a mere move does not run
    // it.
    if (sized && OnResize)
        OnResize();
}

void TPanel::setVisible(bool visible) {
    // Must be read before the base call changes the hidden flag. True only when that flag is about
    // to flip, so showing a shown panel causes no new layout.
    const bool changed = visible == isHidden();
    TControl<QWidget>::setVisible(visible);
    if (changed && FAlign != alNone)
        if (auto* host = dynamic_cast<TPanel*>(parentWidget()))
            host->Realign();
}

void TPanel::paintEvent(QPaintEvent*) {
    if (!FBorderSingle)
        return;
    QPainter p(this);
    qDrawWinPanel(&p, rect(), palette(), true);
}

// Mouse positions are given in client coordinates, inside the border.
void TPanel::mousePressEvent(QMouseEvent* event) {
    // On a border the result lies outside the client area: a press at (0, 0) of a bordered panel
    // reports (-2, -2).
    const QPoint p = event->position().toPoint() - ClientRect().topLeft();
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint() - ClientRect().topLeft();
    if (OnMouseMove)
        OnMouseMove(event->modifiers(), p.x(), p.y());
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint() - ClientRect().topLeft();
    if (OnMouseUp)
        OnMouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

// ---------------------------------------------------------- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : TControl<QAbstractButton>(parent) {
    Accessible::Install();
    setFocusPolicy(Qt::NoFocus);
}

void TSpeedButton::SetGlyph(const QPixmap& glyph, int numGlyphs) {
    FGlyph = glyph;
    // At least 1, since paintEvent divides the glyph's width by it.
    FNumGlyphs = qMax(1, numGlyphs);
    // Drops the kept image: index and face may be the same for the new glyph, and only a null
    // image then forces a rebuild.
    FShown = QImage();
    update();
}

void TSpeedButton::enterEvent(QEnterEvent* event) {
    FHover = true;
    if (Flat)
        update();
    TControl<QAbstractButton>::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent* event) {
    FHover = false;
    if (Flat)
        update();
    TControl<QAbstractButton>::leaveEvent(event);
}

void TSpeedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    if (!Flat) {
        qDrawWinButton(&p, r, palette(), down, &palette().brush(QPalette::Button));
    } else {
        p.fillRect(r, palette().brush(QPalette::Window));
        if (down)
            qDrawShadePanel(&p, r, palette(), true, 1);
        else if (FHover && isEnabled())
            qDrawShadePanel(&p, r, palette(), false, 1);
    }
    if (FGlyph.isNull())
        return;
    const int w = FGlyph.width() / FNumGlyphs;
    const int h = FGlyph.height();
    const int index = (!isEnabled() && FNumGlyphs > 1) ? 1 : 0;
    // On a face the glyph's colours do not stand out from (a dark palette)
    // it is drawn with an outline, one pixel larger on every side. A
    // disabled button keeps its faint look: it is meant not to stand out.
    const QColor face = palette().color(Flat ? QPalette::Window : QPalette::Button);
    // A 32-pixel glyph holding two images has w = 16, and the disabled one is copied from x = 16.
    // Comparing the face makes a palette change take effect at the next paint.
    if (FShownIndex != index || FShownFace != face.rgb() || FShown.isNull()) {
        const QImage glyph = FGlyph.copy(index * w, 0, w, h).toImage();
        FShownOutlined = false;
        FShown = isEnabled() ? GlyphOnFace(glyph, face, &FShownOutlined) : glyph;
        FShownIndex = index;
        FShownFace = face.rgb();
    }
    // The position is that of the glyph without outline: 16 pixels centred in 23 start at 3. An
    // outlined image then starts at 2, which leaves the glyph itself at 3.
    int x = Margin < 0 ? (r.width() - w) / 2 : Margin;
    int y = (r.height() - h) / 2;
    if (FShownOutlined) {
        // The outline stays inside the button, also at a margin of 0.
        x = qMax(0, x - 1);
        y = qMax(0, y - 1);
    }
    if (down) {
        ++x;
        ++y;
    }
    p.drawImage(x, y, FShown);
}

// ----------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget* parent) : TControl<QWidget>(parent) {
    Accessible::Install();
}

void TLabel::SetFont(const QFont& font) {
    setFont(font);
    AutoSize();
}

void TLabel::SetCaption(const QString& caption) {
    if (caption == FCaption)
        return;
    FCaption = caption;
    AutoSize();
    // Needed besides AutoSize, because SetBounds returns early when the new caption happens to
    // have the same width.
    update();
    // Readers know the label by its caption.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

// Moves the left edge so the right one stays: a label at 100 with width 40 whose caption now needs
// 60 goes to 80. The font must be set before this runs, as it is measured here.
void TLabel::AutoSize() {
    const QFontMetrics fm(font());
    const int width = fm.horizontalAdvance(FCaption);
    const int right = Left() + Width();
    SetBounds(right - width, Top(), width, fm.height());
}

void TLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignRight | Qt::AlignTop, FCaption);
}

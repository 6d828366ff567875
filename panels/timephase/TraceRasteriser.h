#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Fills the shapes of trace outlines (see TraceOutline) straight into the pixels of a software image,
    without building and scan-converting paths.

    A shape is the region between an upper and a lower edge drawn through the same ascending x positions.
    Each pixel gets the exact area of it that the shapes of its trace cover: inside a pixel column each edge
    is a few straight pieces, so the covered part of a row is an integral with a closed form. Rows that a
    column's pieces cover whole are not worked out one by one, which keeps a full-height zigzag in every
    column as cheap as the pixels it writes. Shapes of one trace add up (where they overlap, up to full
    coverage, like a non-zero winding fill).

    All traces of a picture are added first, then drawn one by one in the order they were added (so that
    whatever is drawn between them stays in its place). A pixel that a later opaque trace covers whole is not
    drawn at all: the later trace replaces it anyway, so the picture is the same.
*/
class TraceRasteriser
{
public:
    using Point = juce::Point<float>;

    /** Forgets every trace and starts a picture of the pixels in area (in the shapes' coordinates); shapes
        are clipped to it. */
    void begin (juce::Rectangle<int> area);

    /** Adds a trace drawn in colour, after those added before; returns its index. */
    int addTrace (juce::Colour colour);

    /** Adds the region between two edges to a trace: upper[i].x == lower[i].x ascending, and
        upper[i].y <= lower[i].y. Different threads may add shapes to different traces at the same time. */
    void addShape (int trace, const std::vector<Point>& upper, const std::vector<Point>& lower);

    int getNumTraces() const { return numTraces; }

    /** Blends trace `index` into pixels, whose (0, 0) is the area's top left corner. Draw the traces in
        their order, after every trace has been added. */
    void drawTrace (int index, const juce::Image::BitmapData& pixels);

    /** Rows [top, bottom) of one pixel column; empty when top >= bottom. */
    struct Rows
    {
        int top = 0, bottom = 0;
        bool isEmpty() const { return top >= bottom; }
        bool contains (int row) const { return row >= top && row < bottom; }
        /** The union when the two touch, otherwise the larger of the two. */
        Rows joinedWith (Rows other) const;
    };

    /** What drawing needs besides the picture: one per thread that draws. */
    class Scratch
    {
        friend class TraceRasteriser;
        struct Piece
        {
            float width, top0, top1, bottom0, bottom1;
        };
        std::vector<Piece> pieces;
        std::vector<float> steps;
        std::vector<Rows> covered, byTrace;
        int firstColumn = 0, lastColumn = -1;
    };

    /** Works out, for the columns [columns.getStart(), columns.getEnd()) (counted from the area's left),
        which pixels each trace leaves to later ones. Call it for each range of columns drawn as below, after
        the last trace is added. */
    void prepare (juce::Range<int> columns, Scratch&);

    /** Blends trace `index` into the columns [columns.getStart(), columns.getEnd()) of pixels, prepared as
        above. Different threads may prepare and draw different columns at the same time. */
    void drawTrace (int index, const juce::Image::BitmapData& pixels, juce::Range<int> columns, Scratch&);

private:
    /** One straight piece of both edges inside a pixel column: width, and the heights at its two ends. */
    using Piece = Scratch::Piece;
    struct Shape
    {
        size_t begin, end; // points of its trace's edges
    };
    struct Trace
    {
        juce::Colour colour;
        std::vector<Shape> shapes;
        std::vector<Point> upper, lower;
    };

    /** Calls f (column, whole, pieces) for each pixel column in [firstColumn, endColumn) that the shape
        reaches; whole: the pieces cover the column from its left to its right edge. */
    template <class Function>
    void forEachColumn (const Trace& trace, const Shape& shape, int firstColumn, int endColumn,
                        std::vector<Piece>& pieces, Function&& f) const;
    /** The rows that the pieces of a whole column cover whole. */
    Rows wholeRowsOf (const std::vector<Piece>& columnPieces) const;
    void addColumn (int column, bool whole, const std::vector<Piece>& columnPieces, Rows hidden,
                    Scratch& scratch);
    void addWhole (int column, Rows rows, Rows hidden);
    template <class PixelType>
    void blendColumns (const juce::Image::BitmapData& pixels, juce::Colour colour, const Rows* hidden,
                       Scratch& scratch);

    juce::Rectangle<int> area;
    std::vector<Trace> traces; // the first numTraces are in use (the others keep their memory)
    int numTraces = 0;
    /** Per trace and column: rows covered whole by the opaque traces drawn after it. */
    std::vector<Rows> hiddenRows;
    bool prepared = false; // for the whole area, by drawTrace (index, pixels)

    /** The coverage of the trace being drawn in each column: area.getHeight() rows each, the rows [low,
        high) that may hold some (never rows hidden by later traces), and the rows covered whole. */
    std::vector<float> partial;
    struct Dirty
    {
        int low, high;
    };
    std::vector<Dirty> dirty;
    std::vector<Rows> wholeRows;
    Scratch ownScratch;
};

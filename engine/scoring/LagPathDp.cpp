/*
 * Picks the cheapest predecessor of a matrix cell and follows stored choices of that kind back
 * towards an edge.
 */
#include "LagPathDp.h"

int LagPathMinOf3(const float* three) {
    // Index 2 must be strictly smaller to win: {2, 2, 2} gives 0 and {3, 2, 2} gives 1.
    if (three[0] <= three[1]) return three[2] < three[0] ? 2 : 0;
    return three[2] < three[1] ? 2 : 1;
}

int TraceLagPath(const int16_t* choice, int cols, int row, int col, int16_t* pathRow, int16_t* pathCol, int cap) {
    if (cap <= 0) return 0;
    int n = 0;
    pathRow[n] = static_cast<int16_t>(row);
    pathCol[n++] = static_cast<int16_t>(col);
    // Choices stored in row 0 or column 0 are not read.
    while (row > 0 && col > 0 && n < cap) {
        const int k = choice[row * cols + col];
        if (k == 1) {
            --col;
        } else if (k == 0) {
            --row;
        } else {
            // A step off the matrix's right edge ends the path like its top or left edge.
            if (col + 1 >= cols) break;
            --row;
            ++col;
        }
        pathRow[n] = static_cast<int16_t>(row);
        pathCol[n++] = static_cast<int16_t>(col);
    }
    return n;
}

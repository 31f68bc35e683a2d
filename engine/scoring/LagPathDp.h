// Shared steps of the two lag-limited dynamic-programming matchers (vocal blocks against notes,
// lyric sentences against the singing): the choice among the three predecessors of a cell and
// the trace back along the stored choices.
#pragma once

#include <stdint.h>

// 0 the cell above, 1 the cell to the left, 2 the cell above-right; ties prefer above, then left.
int LagPathMinOf3(const float* three);

// Walks back from (row, col) through `choice` (rows x cols, row-major) until the row or the
// column reaches 0, a step would leave the matrix on the right, or `cap` points are stored.
// Writes the points into pathRow/pathCol, starting point first; returns their number.
int TraceLagPath(const int16_t* choice, int cols, int row, int col, int16_t* pathRow, int16_t* pathCol, int cap);

// The page renderer the program runs to draw a PDF's pages:
//   orvane-pages PDF THREADS MEMORY [PAGE…]
// writes the PDF's page count to standard output as "count\n", then draws the
// pages named (counted from 0; every page when none is) on up to THREADS
// threads, those drawn at once costing at most MEMORY mebibytes, and writes
// each as "page length\n" and its JPEG bytes, a length of 0 for a page with
// nothing to draw, or as "page -\n" for a page it could not draw whole. On one
// thread the pages come in the order named. Exits with 1 when the PDF will not
// open. Where it is missing, the program itself serves as "orvane --pages".
#include "pictures/PageDrawing.h"

int main(int argc, char* argv[]) { return PageDrawing::serve(argc, argv); }

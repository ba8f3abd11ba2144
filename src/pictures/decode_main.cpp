// The child process that decodes one picture for the program, within the
// limits the program started it under (where it is missing, the program
// itself serves as "orvane --decode"):
//   orvane-decode KIND ACROSS MEMORY upright|stored
// reads the encoded picture of KIND (png, jpeg, gif, tiff, bmp, webp, heif,
// jpeg2000) on standard input and writes it, at most ACROSS pixels on its
// longer side and in sRGB, turned as its tags say or as stored, to standard
// output as a binary PPM. MEMORY is what the picture's headers say decoding
// it takes; a decoder refuses early what it sees will take more.
#include "pictures/Decode.h"

int main(int argc, char* argv[]) { return Decode::serveChild(argc, argv); }

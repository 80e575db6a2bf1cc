#pragma once

// The about box text of the recognition library, exactly as LIBV shows or prints it.
inline constexpr char ExpectedAboutText[] = "KeldA Recognition Library, version 1.0.0, 01.01.2006\r\n"
                                            "Kelda development team\r\n"
                                            "\r\n"
                                            "Supported file types:                                    \r\n"
                                            "\r\n"
                                            "*.BMP - Bitmap ( only 24 bits per pixel, not compressed) \r\n"
                                            "\r\n"
                                            "*.JPG - JPG Graphics                                     \r\n"
                                            "\r\n"
                                            "*.GIF                                                    \r\n"
                                            "\r\n"
                                            "*.WMF - Windows Meta File                                \r\n"
                                            "\r\n\r\n";

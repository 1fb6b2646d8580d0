// Two texts of one card in meaning, as an import tells an unchanged card
// from a changed one.
#include <gtest/gtest.h>

#include "CardCompare.h"

using exchange::sameCardContent;

namespace {

constexpr const char* kPhone3 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
    "TEL;TYPE=CELL;TYPE=pref:+46 70 1\r\nitem1.TEL:+46 8 2\r\nitem1.X-ABLabel:Other\r\n"
    "EMAIL;TYPE=INTERNET:ann@example.org\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAB\r\nUID:u1\r\nEND:VCARD\r\n";

}  // namespace

TEST(CardCompare, TheSameCardInAnyVersionFoldingOrderOrStampIsTheSameAndAChangeIsNot) {
    const struct {
        const char* what;
        const char* other;
        bool same;
    } cases[] = {
        {"itself", kPhone3, true},
        {"as 4.0, folded, reordered, stamped anew",
         "BEGIN:VCARD\nVERSION:4.0\nUID:u1\nREV:20270103T120000Z\nFN:Ann Lee\nN:Lee;Ann;;;\n"
         "PHOTO:data:image/jpeg;base64,/9j/\n 4AAB\nitem1.X-ABLabel:Other\nitem1.TEL:+46 8 2\n"
         "tel;type=cell;pref=1:+46 70 1\nEMAIL;TYPE=internet:ann@example.org\nEND:VCARD\n",
         true},
        {"another e-mail",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
         "TEL;TYPE=CELL;TYPE=pref:+46 70 1\r\nitem1.TEL:+46 8 2\r\nitem1.X-ABLabel:Other\r\n"
         "EMAIL;TYPE=INTERNET:ann@example.com\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAB\r\nUID:u1\r\nEND:VCARD\r\n",
         false},
        {"a label in another case",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
         "TEL;TYPE=CELL;TYPE=pref:+46 70 1\r\nitem1.TEL:+46 8 2\r\nitem1.X-ABLabel:OTHER\r\n"
         "EMAIL;TYPE=INTERNET:ann@example.org\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAB\r\nUID:u1\r\nEND:VCARD\r\n",
         false},
        {"a number lost",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
         "TEL;TYPE=CELL;TYPE=pref:+46 70 1\r\n"
         "EMAIL;TYPE=INTERNET:ann@example.org\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAB\r\nUID:u1\r\nEND:VCARD\r\n",
         false},
        {"no card at all", "BEGIN:VCARD\r\nN:Lee", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sameCardContent(kPhone3, c.other), c.same);
        EXPECT_EQ(sameCardContent(c.other, kPhone3), c.same);
    }
}

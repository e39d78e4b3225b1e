/*
 * Pins the byte layout of messages and the rules for reading them back. A test usually fills a
 * writer, compares its bytes as hex text, then reads them through a clone or a reader built from
 * hex. Numbers are little-endian, text ends with a NUL, and a nested message follows its 32-bit
 * length. A reader keeps a position that returns to 0 when a read ends exactly at the end, and a
 * flag that a read past the end sets. The last tests go through EngineServer, which adds
 * compressed forms, save references and tolerance of null messages.
 */
#include "engine/server/message_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "engine/server/engine_server.h"
#include "engine/server/hstring.h"
#include "support/alloc_counting.h"
#include "support/server/hex_bytes.h"

namespace {

using drev::compat::EngineServer;
using drev::compat::MessageBuffer;
using drev::test::BytesFromHex;
using drev::test::HexBytes;

// Messages are handed back with Release, not delete, which lets a released one serve again on its
// thread.
struct MsgDeleter {
  void operator()(MessageBuffer* m) const { m->Release(); }
};
using Msg = std::unique_ptr<MessageBuffer, MsgDeleter>;

Msg Writer() { return Msg(MessageBuffer::CreateWriter()); }
// The decoded bytes die when this returns, so the reader has to work on a copy of its own.
Msg Reader(const std::string& hex) {
  auto b = BytesFromHex(hex);
  return Msg(MessageBuffer::CreateReader(b.data(), b.size()));
}
std::string Written(const MessageBuffer& m) {
  uint64_t n = 0;
  const uint8_t* p = m.GetWrittenBytes(&n);
  return HexBytes(p, n);
}

// One write and read pair: write fills a fresh writer, bytes is the exact hex expected from it,
// and readAndCheck takes the values back from a clone.
struct GoldenCase {
  const char* name;
  std::function<void(MessageBuffer&)> write;
  const char* bytes;
  std::function<void(MessageBuffer&)> readAndCheck;
};

TEST(MessageBuffer, GoldenBytesOfEveryWriteReadPair) {
  const GoldenCase cases[] = {
      {"u8 u16", [](MessageBuffer& m) { m.WriteU8(7); m.WriteU16(258); }, "07 02 01",
       [](MessageBuffer& m) { EXPECT_EQ(m.ReadU8(), 7); EXPECT_EQ(m.ReadU16(), 258); }},
      {"u32", [](MessageBuffer& m) { m.WriteU32(0x11223344); }, "44 33 22 11",
       [](MessageBuffer& m) { EXPECT_EQ(m.ReadU32(), 0x11223344u); }},
      {"float", [](MessageBuffer& m) { m.WriteFloat(1.0f); }, "00 00 80 3F",
       [](MessageBuffer& m) { EXPECT_EQ(m.ReadFloat(), 1.0f); }},
      {"vector", [](MessageBuffer& m) { m.WriteVector({1, -2, 0.5f}); }, "00 00 80 3F 00 00 00 C0 00 00 00 3F",
       [](MessageBuffer& m) {
         KRVector v = m.ReadVector();
         EXPECT_EQ(v.x, 1); EXPECT_EQ(v.y, -2); EXPECT_EQ(v.z, 0.5f);
       }},
      {"rotation as four floats", [](MessageBuffer& m) { m.WriteRotation({0, 0, 1, 0}); },
       "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00",
       [](MessageBuffer& m) {
         KRRotation q = m.ReadRotation();
         EXPECT_EQ(q.z, 1.0f); EXPECT_EQ(q.w, 0.0f);
       }},
      {"compressed rotation twin", [](MessageBuffer& m) { m.WriteCompRotation({0, 1, 0, 0}); },
       "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00",
       [](MessageBuffer& m) { EXPECT_EQ(m.ReadCompRotation().y, 1.0f); }},
      {"compressed vector twin", [](MessageBuffer& m) { m.WriteCompVector({2, 0, 0}); },
       "00 00 00 40 00 00 00 00 00 00 00 00",
       [](MessageBuffer& m) { EXPECT_EQ(m.ReadCompVector().x, 2.0f); }},
      {"compressed position twin", [](MessageBuffer& m) { m.WriteCompPosition({0, 0, -2}); },
       "00 00 00 00 00 00 00 00 00 00 00 C0",
       [](MessageBuffer& m) { EXPECT_EQ(m.ReadCompPosition().z, -2.0f); }},
      {"text as pointer and as hstring text", [](MessageBuffer& m) { m.WriteString("ab"); m.WriteString("cd"); },
       "61 62 00 63 64 00",
       [](MessageBuffer& m) {
         EXPECT_STREQ(m.ReadStringPointer(), "ab");
         char buf[2];
         // Room for one character and the terminator gives "c", but the whole "cd" is consumed, so
         // the read ends at the end without an overflow.
         m.ReadHStringAsText(buf, sizeof buf);
         EXPECT_STREQ(buf, "c");
       }},
      {"text", [](MessageBuffer& m) { m.WriteString("hi"); }, "68 69 00",
       [](MessageBuffer& m) {
         char buf[8];
         m.ReadStringInto(buf, sizeof buf);
         EXPECT_STREQ(buf, "hi");
       }},
      {"null text", [](MessageBuffer& m) { m.WriteString(nullptr); }, "00",
       [](MessageBuffer& m) {
         // Filled beforehand, so that the empty text has to be written into it: a null text
         // travels as a lone terminator.
         char buf[4] = "xyz";
         m.ReadStringInto(buf, sizeof buf);
         EXPECT_STREQ(buf, "");
       }},
      {"object", [](MessageBuffer& m) { m.WriteObject(MakeObjectHandle(5, 2)); }, "05 00 02 00 00 00 00 00",
       [](MessageBuffer& m) {
         // The second number of the handle starts at bit 16: 5 + (2 << 16) is written as 05 00 02
         // 00 and four zero bytes.
         EXPECT_EQ(m.ReadObject(), MakeObjectHandle(5, 2));
         EXPECT_EQ(m.ReadPosition(), 0u);  // 8 bytes consumed, ended at the end
       }},
      {"raw data", [](MessageBuffer& m) { m.WriteData("\x01\x02\x03", 3); }, "01 02 03",
       [](MessageBuffer& m) {
         uint8_t out[3] = {};
         m.ReadData(out, 3);
         EXPECT_EQ(out[0], 1); EXPECT_EQ(out[2], 3);
       }},
      {"hstring", [](MessageBuffer& m) {
         HSTRING s = drev::compat::StringCreate("ab");
         m.WriteHString(s);
         drev::compat::StringFree(s);
       }, "61 62 00",
       [](MessageBuffer& m) {
         HSTRING s = m.ReadHString();
         EXPECT_STREQ(drev::compat::StringGetData(s), "ab");
         // Reading an HSTRING makes a reference that the reader of the message must free, just as
         // the writing side frees its own.
         drev::compat::StringFree(s);
       }},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Msg w = Writer();
    c.write(*w);
    EXPECT_EQ(Written(*w), c.bytes);
    Msg r(w->CloneAsReader());
    c.readAndCheck(*r);
    // Reads that end exactly at the last byte must not count as going past it.
    EXPECT_FALSE(r->Overflowed());
  }
}

TEST(MessageBuffer, ReaderRewindsWhenAReadEndsAtTheEnd) {
  Msg r = Reader("07 02 01");
  EXPECT_EQ(r->ReadU8(), 7);
  // One byte and then two use up all three, so the position goes back to 0.
  EXPECT_EQ(r->ReadU16(), 258);
  EXPECT_EQ(r->ReadU8(), 7);  // back at the first byte
  EXPECT_FALSE(r->Overflowed());
}

TEST(MessageBuffer, ReadsPastTheEndYieldZeroAndSetTheFlag) {
  Msg r = Reader("0A 0B 0C");
  IKRMessage* game_view = r.get();  // what game code sees of the flag
  EXPECT_FALSE(game_view->HasReadPastEnd());
  // Four bytes are wanted and three are left: the read gives 0 and takes nothing, which is why the
  // next ReadU8 still finds 0x0A.
  EXPECT_EQ(r->ReadU32(), 0u);
  EXPECT_TRUE(r->Overflowed());
  EXPECT_TRUE(game_view->HasReadPastEnd());
  EXPECT_EQ(r->ReadU8(), 0x0A);  // the flag does not stop reads that fit
  KRVector v = r->ReadVector();
  EXPECT_EQ(v.x, 0.0f);
  uint8_t data[8];
  // Filled with 0xEE to show that a failed ReadData clears the whole output instead of leaving old
  // bytes in it.
  std::memset(data, 0xEE, sizeof data);
  r->ReadData(data, sizeof data);
  for (uint8_t b : data) EXPECT_EQ(b, 0);
  EXPECT_TRUE(r->Overflowed());

  Msg empty = Reader("");
  EXPECT_EQ(empty->ReadFloat(), 0.0f);
  EXPECT_EQ(empty->ReadObject(), 0u);
  EXPECT_TRUE(empty->Overflowed());
}

TEST(MessageBuffer, UnterminatedTextIsTheRestAndPoisonsLaterReads) {
  Msg r = Reader("61 62 63");
  char buf[8];
  r->ReadStringInto(buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(r->Overflowed());
  // Unlike a number that does not fit, a text without its NUL spoils what follows: the position
  // does not go back to 0x61, and reads give zero or empty text.
  EXPECT_EQ(r->ReadU8(), 0);
  EXPECT_STREQ(r->ReadStringPointer(), "");
}

TEST(MessageBuffer, TextIntoSmallBufferConsumesTheWholeText) {
  Msg r = Reader("61 62 63 64 65 66 00 2A");
  char buf[4];
  // Copies "abc" and a terminator but moves past all seven bytes of the text, so the next field,
  // 0x2A, is still read from its own place.
  r->ReadStringInto(buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(r->ReadU8(), 0x2A);
}

TEST(MessageBuffer, WritesOnReadersAndReadsOnWritersDoNothing) {
  Msg r = Reader("01");
  // Kinds do not mix: a reader ignores writes and reports no written bytes, and a writer reads as
  // zero.
  r->WriteU32(5);
  r->WriteData("abc", 3);
  EXPECT_EQ(r->ReadU8(), 1);
  uint64_t n = 99;
  EXPECT_EQ(r->GetWrittenBytes(&n), nullptr);
  EXPECT_EQ(n, 0u);
  Msg w = Writer();
  EXPECT_EQ(w->ReadU32(), 0u);
  KRRotation q{1, 2, 3, 4};
  w->ReadRotationInto(&q);
  EXPECT_EQ(q.x, 1.0f);  // untouched
  EXPECT_EQ(Written(*w), "");
}

// One message object serves many records in turn (saves and restores): nothing of the
// previous record may show through.
TEST(MessageBuffer, ReusedMessagesStartFresh) {
  Msg w = Writer();
  w->WriteU32(0xDEADBEEF);
  w->SetGameMessageId(12);
  // Clears the bytes and also the game message id, which goes back to -1.
  w->ResetWriter();
  EXPECT_EQ(Written(*w), "");
  EXPECT_EQ(w->GameMessageId(), -1);
  w->WriteU8(5);
  EXPECT_EQ(Written(*w), "05");
  w->ResetReader("\x01", 1);  // a writer stays a writer
  EXPECT_TRUE(w->IsWriter());
  EXPECT_EQ(Written(*w), "05");

  Msg r = Reader("0A 0B");
  r->ReadU8();
  EXPECT_EQ(r->ReadU32(), 0u);  // overflows, position stays at 1
  ASSERT_TRUE(r->Overflowed());
  const auto next = BytesFromHex("2A 00 00 00 07");
  r->ResetReader(next.data(), next.size());
  EXPECT_FALSE(r->Overflowed());
  // With the old position of 1 kept, this would read 00 00 00 07 and give 0x07000000 instead of
  // 42.
  EXPECT_EQ(r->ReadU32(), 42u);
  EXPECT_EQ(r->ReadU8(), 7);
  // Null data with size 0 makes an empty reader, whose first read already goes past the end.
  r->ResetReader(nullptr, 0);
  EXPECT_EQ(r->ReadU8(), 0);
  EXPECT_TRUE(r->Overflowed());
  r->ResetWriter();  // a reader stays a reader
  EXPECT_FALSE(r->IsWriter());
}

// A released message serves the next one made on its thread: a writer or a reader made from
// it, whichever kind it was, shows nothing of what it held.
TEST(MessageBuffer, ReleasedMessagesComeBackFresh) {
  struct Case {
    const char* what;
    bool wasWriter, makeWriter;
  };
  const Case cases[] = {
      {"writer to writer", true, true},
      {"writer to reader", true, false},
      {"reader to writer", false, true},
      {"reader to reader", false, false},
  };
  for (const Case& c : cases) {
    // release() here is unique_ptr's and gives up ownership without calling the deleter, so the
    // message goes back once, through old->Release() below.
    MessageBuffer* old = c.wasWriter ? MessageBuffer::CreateWriter() : Reader("01 02 03 04 05 06").release();
    if (c.wasWriter) {
      old->WriteU32(0xDEADBEEF);
    } else {
      old->ReadU8();
      // Takes bytes 1 to 4 of the six, leaving one for the next read to fail on.
      old->ReadU32();
      old->ReadU32();  // overflows
    }
    old->SetGameMessageId(12);
    old->Release();
    // Made straight after the release on the same thread, so it can be the very message just
    // handed back.
    Msg m = c.makeWriter ? Writer() : Reader("2A 2B");
    EXPECT_EQ(m->IsWriter(), c.makeWriter) << c.what;
    EXPECT_EQ(m->GameMessageId(), -1) << c.what;
    if (c.makeWriter) {
      EXPECT_EQ(Written(*m), "") << c.what;
      m->WriteU8(7);
      EXPECT_EQ(Written(*m), "07") << c.what;
    } else {
      EXPECT_FALSE(m->Overflowed()) << c.what;
      EXPECT_EQ(m->ReadU8(), 0x2A) << c.what;
      EXPECT_EQ(m->ReadU32(), 0u) << c.what;  // past its two bytes
      EXPECT_TRUE(m->Overflowed()) << c.what;
    }
  }
}

TEST(MessageBuffer, NestedMessages) {
  Msg inner = Writer();
  inner->WriteU16(0xBEEF);
  Msg outer = Writer();
  outer->WriteU8(1);
  outer->WriteMessage(inner.get());
  // A null message is written as length 0, which keeps the fields after it in place for the
  // reader.
  outer->WriteMessage(nullptr);
  outer->WriteU8(2);
  // By field: 01, then length 2 with EF BE, then length 0, then 02.
  EXPECT_EQ(Written(*outer), "01 02 00 00 00 EF BE 00 00 00 00 02");

  Msg r(outer->CloneAsReader());
  EXPECT_EQ(r->ReadU8(), 1);
  Msg nested(r->ReadMessage());
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->ReadU16(), 0xBEEF);
  EXPECT_EQ(r->ReadMessage(), nullptr);  // length 0: no message
  EXPECT_EQ(r->ReadU8(), 2);

  // A reading message embeds its whole copy regardless of its position.
  Msg partly = Reader("05 06");
  // Moves the position to 1, yet both bytes are embedded below.
  partly->ReadU8();
  Msg w = Writer();
  w->WriteMessage(partly.get());
  EXPECT_EQ(Written(*w), "02 00 00 00 05 06");

  // A length beyond the data gives no message and consumes nothing past the length.
  Msg bad = Reader("10 00 00 00 01 02");
  EXPECT_EQ(bad->ReadMessage(), nullptr);
  EXPECT_EQ(bad->ReadU8(), 1);
}

// A thread's first message makes room for several: a pickup or a kill nests writers, their
// reading copies and nested messages read out, and the first such chain in play takes them
// all from that room. Embedding another message copies nothing on the way.
TEST(MessageBuffer, AThreadsFirstNestedMessagesAllocateNothing) {
  if (!drev::test::CountingOperatorsLinked()) GTEST_SKIP() << "no counting operators";
  // Starts at a failing value, as seen does, so the test cannot pass unless the thread really
  // stores its results.
  uint64_t made = 1;
  uint32_t seen = 0;
  // A new thread, because the room belongs to the thread and the tests before this one have
  // already used messages on theirs.
  std::thread([&] {
    // Makes the thread's room before counting starts; what this allocates is not part of the
    // measure.
    MessageBuffer::CreateWriter()->Release();  // the thread's first message
    // Nine messages are alive together at the end of this block, so the room must hold them all at
    // once. The 7 goes from notice through carried, answer and deeper to last, which shows the
    // contents survive.
    made = drev::test::AllocationsDuring([&] {
      Msg notice = Writer();
      notice->WriteU32(7);
      Msg carried = Writer();
      carried->WriteU8(1);
      carried->WriteMessage(notice.get());
      Msg copy(carried->CloneAsReader());
      copy->ReadU8();
      Msg inner(copy->ReadMessage());
      Msg answer = Writer();
      // A missing nested message is passed on as 0 instead of being dereferenced, and the check of
      // seen then fails.
      answer->WriteU32(inner ? inner->ReadU32() : 0);
      Msg answerCopy(answer->CloneAsReader());
      Msg deeper = Writer();
      deeper->WriteMessage(answerCopy.get());
      Msg deeperCopy(deeper->CloneAsReader());
      Msg last(deeperCopy->ReadMessage());
      seen = last ? last->ReadU32() : 0;
    });
  }).join();
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(seen, 7u);
}

TEST(MessageBuffer, CloneIsIndependentOfTheWriter) {
  Msg w = Writer();
  w->WriteU8(1);
  Msg r(w->CloneAsReader());
  // Written after the clone was made, so the clone must not see it.
  w->WriteU8(2);
  EXPECT_EQ(r->ReadU8(), 1);
  EXPECT_EQ(r->ReadU8(), 1);  // one byte only: rewound
}

TEST(MessageBuffer, EngineCompressedForms) {
  EngineServer server;
  Msg w = Writer();
  KRVector p{1.5f, -0.25f, 300.75f};
  server.WriteMsgCompPosition(w.get(), &p);
  // Three bytes an axis: the floor as 16 bits, then the fraction in 256ths. -0.25 is -1 plus 0.75,
  // hence FF FF and 192 (C0); 300.75 is 2C 01 and C0. Quarters and halves fit exactly, so the
  // values come back equal.
  EXPECT_EQ(Written(*w), "01 00 80 FF FF C0 2C 01 C0");
  Msg r(w->CloneAsReader());
  KRVector back;
  server.ReadMsgCompPosition(r.get(), &back);
  EXPECT_EQ(back.x, 1.5f);
  EXPECT_EQ(back.y, -0.25f);
  EXPECT_EQ(back.z, 300.75f);

  Msg v = Writer();
  KRVector cv{-1.9f, 2.9f, 300.0f};
  server.WriteMsgCompVector(v.get(), &cv);
  // Two bytes an axis with the fraction cut toward zero: -1.9 becomes -1 (FF FF) and 2.9 becomes
  // 2. A null vector, below, writes nothing.
  EXPECT_EQ(Written(*v), "FF FF 02 00 2C 01");
  server.WriteMsgCompVector(v.get(), nullptr);
  EXPECT_EQ(Written(*v), "FF FF 02 00 2C 01");
}

TEST(MessageBuffer, EngineRotationCallsAndRestoreVersions) {
  EngineServer server;
  Msg w = Writer();
  KRRotation q{0.5f, 0.5f, 0.5f, 0.5f};
  server.WriteMsgRotation(w.get(), &q);
  server.WriteMsgRotation(w.get(), nullptr);  // identity
  EXPECT_EQ(Written(*w),
            "00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F");
  Msg r(w->CloneAsReader());
  KRRotation out;
  server.ReadMsgRotation(r.get(), &out);
  EXPECT_EQ(out.x, 0.5f);
  // Still consumes the second rotation: 32 of 32 bytes are then read and the position returns to
  // 0, where skipping it would leave 16.
  server.ReadMsgRotation(r.get(), nullptr);  // read, not stored
  EXPECT_EQ(r->ReadPosition(), 0u);

  server.SetRestoreVersion(7);  // old saves carried no rotation here
  // Preset to ones so that the identity has to be stored. At this version nothing is taken from
  // the message, so the position stays at 0.
  out = {1, 1, 1, 1};
  server.ReadMsgRotation(r.get(), &out);
  EXPECT_EQ(out.w, 1.0f);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_EQ(r->ReadPosition(), 0u);
}

TEST(MessageBuffer, EngineObjectReferences) {
  EngineServer server;
  ObjectHandle a = MakeObjectHandle(3, 1), b = MakeObjectHandle(9, 0);
  // Gives the number saved in place of each handle. A null handle, or one not in the map such as
  // 77, is saved as 0.
  server.SetSaveIndexMap({{a, 1}, {b, 2}});
  Msg w = Writer();
  server.WriteMsgObjectRef(w.get(), b);
  server.WriteMsgObjectRef(w.get(), 0);
  server.WriteMsgObjectRef(w.get(), MakeObjectHandle(77, 0));
  EXPECT_EQ(Written(*w), "02 00 00 00 00 00 00 00 00 00 00 00");

  Msg r(w->CloneAsReader());
  EXPECT_EQ(server.ReadMsgObjectRef(r.get()), 0u);  // outside a restore every reference reads 0
  // The four bytes are consumed even though the result is 0, so the fields after a reference stay
  // aligned.
  EXPECT_EQ(r->ReadPosition(), 4u);
  r.reset(w->CloneAsReader());
  // The saved number is an index into this table: 2 gives the handle made from 41 and 4, and entry
  // 0 is the null reference.
  server.SetRestoreTable({0, MakeObjectHandle(40, 4), MakeObjectHandle(41, 4)});
  ObjectHandle h = 1;
  server.ReadMsgObjectRefInto(r.get(), &h);
  EXPECT_EQ(h, MakeObjectHandle(41, 4));
  EXPECT_EQ(server.ReadMsgObjectRef(r.get()), 0u);
  EXPECT_EQ(server.ReadMsgObjectRef(nullptr), 0u);
}

TEST(MessageBuffer, EngineForwardersTolerateNullMessages) {
  EngineServer server;
  server.WriteMsgU8(nullptr, 1);
  KRVector v{1, 1, 1};
  // The output is still cleared with no message to read from, so the caller does not go on with
  // old values.
  server.ReadMsgVector(nullptr, &v);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(server.ReadMsgU32(nullptr), 0u);
  EXPECT_EQ(server.ReadMsgString(nullptr), nullptr);
  EXPECT_EQ(server.ReadMsgMessage(nullptr), nullptr);
  EXPECT_EQ(server.FreeMessage(nullptr), KR_OK);

  Msg w = Writer();
  server.WriteMsgText(w.get(), "go");
  server.WriteMsgU16(w.get(), 3);
  Msg inner = Writer();
  inner->WriteU8(9);
  server.WriteMsgMessage(w.get(), inner.get());
  // By field: "go" with its NUL, 3 as two bytes, then length 1 and the nested 09.
  EXPECT_EQ(Written(*w), "67 6F 00 03 00 01 00 00 00 09");
  Msg r(w->CloneAsReader());
  char text[4];
  r->ReadStringInto(text, sizeof text);
  EXPECT_EQ(server.ReadMsgU16(r.get()), 3);
  // Comes back as a plain pointer that the caller owns, hence the FreeMessage at the end.
  IKRMessage* nested = server.ReadMsgMessage(r.get());
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(server.ReadMsgU8(nested), 9);
  EXPECT_EQ(server.FreeMessage(nested), KR_OK);
}

}  // namespace

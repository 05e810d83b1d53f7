// The telnet layer of a "+telnet" line (RFC 854, 855): commands taken out of the bytes that
// arrive, by a byte loop over an explicit state that resumes across reads, and answered where
// the protocol wants an answer. We do TRANSMIT-BINARY, ECHO and SUPPRESS-GO-AHEAD ourselves and
// accept the peer's TRANSMIT-BINARY and SUPPRESS-GO-AHEAD; every other option is refused. A
// request for the state an option is already in is not answered, nor is the answer to a request
// of ours, so two ends never loop on each other's answers. BINARY changes nothing in the bytes:
// an FFh is doubled and a CR LF or CR NUL taken as one CR either way.
#include "platform/serial_internal.h"

namespace {

bool WeDo(uint8_t option) {
    return option == TelnetOptBinary || option == TelnetOptEcho || option == TelnetOptSga;
}

bool PeerMay(uint8_t option) {
    return option == TelnetOptBinary || option == TelnetOptSga;
}

void Answer(std::string& out, uint8_t verb, uint8_t option) {
    out += char(TelnetIac);
    out += char(verb);
    out += char(option);
}

void Negotiate(TelnetState& t, uint8_t verb, uint8_t option, std::string& out) {
    switch (verb) {
    case TelnetDo: // IAC DO x: the peer asks us to do x
        if (!WeDo(option)) {
            Answer(out, TelnetWont, option);
        } else if (!t.LocalOn[option]) {
            if (!t.LocalOffered[option]) Answer(out, TelnetWill, option); // else: its answer
            t.LocalOffered[option] = false;
            t.LocalOn[option] = true;
        }
        break;
    case TelnetDont: // IAC DONT x: the peer asks us to stop x (or refuses our offer)
        if (WeDo(option) && t.LocalOn[option]) {
            t.LocalOn[option] = false;
            Answer(out, TelnetWont, option);
        } else if (WeDo(option)) {
            t.LocalOffered[option] = false;
        }
        break;
    case TelnetWill: // IAC WILL x: the peer offers to do x (or accepts our DO)
        if (!PeerMay(option)) {
            Answer(out, TelnetDont, option);
        } else if (!t.PeerOn[option]) {
            if (!t.PeerAsked[option]) Answer(out, TelnetDo, option); // else: its answer
            t.PeerAsked[option] = false;
            t.PeerOn[option] = true;
        }
        break;
    case TelnetWont: // IAC WONT x: the peer stops x (or refuses our DO)
        if (PeerMay(option) && t.PeerOn[option]) {
            t.PeerOn[option] = false;
            Answer(out, TelnetDont, option);
        } else if (PeerMay(option)) {
            t.PeerAsked[option] = false;
        }
        break;
    }
}

} // namespace

std::size_t TelnetDecode(TelnetState& t, std::string_view raw, uint8_t* data, std::string& out) {
    std::size_t n = 0;
    for (char ch : raw) {
        uint8_t c = uint8_t(ch);
        switch (t.State) {
        case TelnetParse::DataCr: // CR LF and CR NUL arrive as one CR
            t.State = TelnetParse::Data;
            if (c == '\n' || c == 0) break;
            [[fallthrough]];
        case TelnetParse::Data:
            if (c == TelnetIac) {
                t.State = TelnetParse::Iac;
            } else {
                data[n++] = c;
                if (c == '\r') t.State = TelnetParse::DataCr;
            }
            break;
        case TelnetParse::SubIac:
            if (c == TelnetSe) { // IAC SE: end of the subnegotiation
                t.State = TelnetParse::Data;
                break;
            }
            if (c == TelnetIac) { // IAC IAC: a 255 inside the subnegotiation
                t.State = TelnetParse::Sub;
                break;
            }
            // Any other command ends a subnegotiation that lost its SE.
            [[fallthrough]];
        case TelnetParse::Iac:
            if (c == TelnetIac) { // IAC IAC: the data byte 255
                data[n++] = c;
                t.State = TelnetParse::Data;
            } else if (c == TelnetWill || c == TelnetWont || c == TelnetDo || c == TelnetDont) {
                t.Command = c;
                t.State = TelnetParse::Option;
            } else if (c == TelnetSb) { // IAC SB: a subnegotiation starts
                t.State = TelnetParse::Sub;
                t.SubLength = 0;
            } else { // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE: nothing to do
                t.State = TelnetParse::Data;
            }
            break;
        case TelnetParse::Option: // IAC WILL/WONT/DO/DONT option
            Negotiate(t, t.Command, c, out);
            t.State = TelnetParse::Data;
            break;
        case TelnetParse::Sub: // subnegotiation contents are not used
            if (c == TelnetIac)
                t.State = TelnetParse::SubIac;
            else if (++t.SubLength >= TelnetSubLimit) // it lost its end: dropped here
                t.State = TelnetParse::Data;
            break;
        }
    }
    return n;
}

std::string TelnetOffer(TelnetState& t) {
    t.LocalOffered[TelnetOptEcho] = true;
    t.LocalOffered[TelnetOptSga] = true;
    t.LocalOffered[TelnetOptBinary] = true;
    t.PeerAsked[TelnetOptBinary] = true;
    std::string out;
    Answer(out, TelnetWill, TelnetOptEcho);
    Answer(out, TelnetWill, TelnetOptSga);
    Answer(out, TelnetWill, TelnetOptBinary);
    Answer(out, TelnetDo, TelnetOptBinary);
    return out;
}

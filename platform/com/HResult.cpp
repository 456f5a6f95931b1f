/*
 * Turns result codes into the Polish text that users read. hresultText looks a code up in one
 * table, which is built on first use and only read from then on, and falls back to a generic text
 * when the code has no entry. hresultMessage takes that text and appends the code in hexadecimal,
 * so that a failure with only the generic text can still be identified. Success codes go through
 * the same lookup as failures, so a caller need not test the sign first, and no call has to come
 * before another.
 */
#include "HResult.h"

#include <cstdio>
#include <unordered_map>

namespace {

// The texts the Polish system shows for these codes. Codes the system words itself keep its
// wording (some with, some without a final full stop); the media framework codes carry a plain
// Polish description of their meaning. UTF-8.
const std::unordered_map<uint32_t, const char*>& errorTexts() {
    // A local static is built by the first call, and the language makes that step thread-safe; it
    // also lets static initialisers in other files ask for a text. Later calls only read the map
    // and need no lock. Keys are the unsigned form of the code, so the named constants, which are
    // negative for failures, and the plain literals further down, such as 0x80070070u, are found
    // in the same way. Each code may stand here once: of two entries with equal keys only one is
    // kept, and nothing reports the other.
    static const std::unordered_map<uint32_t, const char*> texts{
        {uint32_t(S_OK), "Operacja ukończona pomyślnie."},
        {uint32_t(S_FALSE), "Niepoprawna funkcja."},
        {uint32_t(E_NOTIMPL), "Nie zaimplementowano"},
        {uint32_t(E_NOINTERFACE), "Interfejs nie jest obsługiwany"},
        {uint32_t(E_POINTER), "Nieprawidłowy wskaźnik"},
        {uint32_t(E_ABORT), "Operacja przerwana"},
        {uint32_t(E_FAIL), "Nieokreślony błąd"},
        {uint32_t(E_UNEXPECTED), "Błąd katastrofalny"},
        {uint32_t(E_ACCESSDENIED), "Odmowa dostępu."},
        {uint32_t(E_HANDLE), "Dojście jest nieprawidłowe."},
        {uint32_t(E_OUTOFMEMORY), "Za mało pamięci, aby ukończyć tę operację."},
        {uint32_t(E_INVALIDARG), "Parametr jest niepoprawny."},
        {uint32_t(HRESULT_FILE_NOT_FOUND), "Nie można odnaleźć określonego pliku."},
        {uint32_t(HRESULT_DEVICE_BUSY), "Żądany zasób jest w użyciu."},
        {uint32_t(HRESULT_DEVICE_NOT_CONNECTED), "Urządzenie nie jest podłączone."},
        {uint32_t(HRESULT_PATH_NOT_FOUND), "Nie można odnaleźć określonej ścieżki."},
        {uint32_t(HRESULT_BAD_EXE_FORMAT), "Plik nie jest prawidłowym modułem tego systemu."},
        {uint32_t(HRESULT_PROC_NOT_FOUND), "Nie można odnaleźć określonej procedury."},
        {uint32_t(HRESULT_MOD_NOT_FOUND), "Nie można odnaleźć określonego modułu."},
        {uint32_t(CLASS_E_NOAGGREGATION), "Ta klasa nie obsługuje agregacji (lub obiekt klasy jest zdalny)"},
        {uint32_t(CLASS_E_CLASSNOTAVAILABLE), "Obiekt ClassFactory nie może dostarczyć żądanej klasy"},
        {uint32_t(REGDB_E_CLASSNOTREG), "Klasa nie jest zarejestrowana"},
        {uint32_t(REGDB_E_READREGDB), "Nie można odczytać klucza z rejestru"},
        {uint32_t(REGDB_E_WRITEREGDB), "Nie można zapisać klucza w rejestrze"},
        {uint32_t(CO_E_NOTINITIALIZED), "Nie wywołano funkcji CoInitialize."},
        {uint32_t(MK_E_NOOBJECT), "Nie można odnaleźć obiektu."},
        {uint32_t(E_PROP_ID_UNSUPPORTED), "Nie odnaleziono elementu."},
        {uint32_t(E_PROP_SET_UNSUPPORTED), "Określony zestaw właściwości nie istnieje w obiekcie."},

        {uint32_t(VFW_S_NO_MORE_ITEMS), "Osiągnięto koniec listy."},
        {uint32_t(VFW_S_STATE_INTERMEDIATE), "Zmiana stanu nie została jeszcze ukończona."},
        {uint32_t(VFW_S_CANT_CUE), "Filtr jest aktywny, ale nie może dostarczyć danych."},
        {uint32_t(VFW_E_INVALIDMEDIATYPE), "Określono nieprawidłowy typ nośnika."},
        // Same value as SELFREG_E_CLASS; the capture engine's meaning wins.
        {uint32_t(VFW_E_INVALIDSUBTYPE), "Określono nieprawidłowy podtyp nośnika."},
        {uint32_t(VFW_E_NEED_OWNER), "Ten obiekt można utworzyć tylko jako obiekt zagregowany."},
        {uint32_t(VFW_E_ENUM_OUT_OF_SYNC), "Moduł wyliczający stał się nieprawidłowy."},
        {uint32_t(VFW_E_ALREADY_CONNECTED),
         "Co najmniej jeden z pinów biorących udział w operacji jest już połączony."},
        {uint32_t(VFW_E_FILTER_ACTIVE), "Nie można wykonać tej operacji, ponieważ filtr jest aktywny."},
        {uint32_t(VFW_E_NO_TYPES), "Jeden z podanych pinów nie obsługuje żadnych typów nośnika."},
        {uint32_t(VFW_E_NO_ACCEPTABLE_TYPES), "Te piny nie mają wspólnego typu nośnika."},
        {uint32_t(VFW_E_INVALID_DIRECTION), "Nie można połączyć ze sobą dwóch pinów tego samego kierunku."},
        {uint32_t(VFW_E_NOT_CONNECTED), "Nie można wykonać operacji, ponieważ piny nie są połączone."},
        {uint32_t(VFW_E_NO_ALLOCATOR), "Brak dostępnego alokatora buforów próbek."},
        {uint32_t(VFW_E_RUNTIME_ERROR), "Wystąpił błąd czasu wykonania."},
        {uint32_t(VFW_E_BUFFER_NOTSET), "Nie ustawiono miejsca w buforze."},
        {uint32_t(VFW_E_BUFFER_OVERFLOW), "Bufor jest za mały."},
        {uint32_t(VFW_E_BADALIGN), "Określono nieprawidłowe wyrównanie."},
        {uint32_t(VFW_E_ALREADY_COMMITTED), "Nie można zmienić przydzielonej pamięci, gdy filtr jest aktywny."},
        {uint32_t(VFW_E_BUFFERS_OUTSTANDING), "Co najmniej jeden bufor jest nadal w użyciu."},
        {uint32_t(VFW_E_NOT_COMMITTED), "Nie można przydzielić próbki, gdy alokator nie jest aktywny."},
        {uint32_t(VFW_E_SIZENOTSET), "Nie można przydzielić pamięci, ponieważ nie ustawiono rozmiaru."},
        {uint32_t(VFW_E_NO_CLOCK), "Nie można zsynchronizować, ponieważ nie określono zegara."},
        {uint32_t(VFW_E_NO_SINK), "Nie można wysłać komunikatów jakości, ponieważ nie określono ich odbiorcy."},
        {uint32_t(VFW_E_NO_INTERFACE), "Wymagany interfejs nie został zaimplementowany."},
        {uint32_t(VFW_E_NOT_FOUND), "Nie można odnaleźć obiektu lub nazwy."},
        {uint32_t(VFW_E_CANNOT_CONNECT),
         "Nie można odnaleźć zestawu filtrów pośrednich, który umożliwiłby połączenie."},
        {uint32_t(VFW_E_CANNOT_RENDER),
         "Nie można odnaleźć zestawu filtrów, który umożliwiłby odtworzenie strumienia."},
        {uint32_t(VFW_E_CHANGING_FORMAT), "Nie można dynamicznie zmienić formatu."},
        {uint32_t(VFW_E_NO_COLOR_KEY_SET), "Nie ustawiono klucza koloru."},
        {uint32_t(VFW_E_NOT_OVERLAY_CONNECTION), "Bieżące połączenie pinów nie używa transportu nakładki."},
        {uint32_t(VFW_E_NOT_SAMPLE_CONNECTION), "Bieżące połączenie pinów nie używa transportu próbek w pamięci."},
        {uint32_t(VFW_E_PALETTE_SET), "Ustawienie klucza koloru kolidowałoby z już ustawioną paletą."},
        {uint32_t(VFW_E_COLOR_KEY_SET), "Ustawienie palety kolidowałoby z już ustawionym kluczem koloru."},
        {uint32_t(VFW_E_NO_COLOR_KEY_FOUND), "Brak pasującego klucza koloru."},
        {uint32_t(VFW_E_NO_PALETTE_AVAILABLE), "Brak dostępnej palety."},
        {uint32_t(VFW_E_NO_DISPLAY_PALETTE), "Ekran nie używa palety."},
        {uint32_t(VFW_E_TOO_MANY_COLORS), "Za dużo kolorów dla bieżących ustawień ekranu."},
        {uint32_t(VFW_E_STATE_CHANGED), "Stan zmienił się podczas oczekiwania na przetworzenie próbki."},
        {uint32_t(VFW_E_NOT_STOPPED), "Nie można wykonać operacji, ponieważ filtr nie jest zatrzymany."},
        {uint32_t(VFW_E_NOT_PAUSED), "Nie można wykonać operacji, ponieważ filtr nie jest wstrzymany."},
        {uint32_t(VFW_E_NOT_RUNNING), "Nie można wykonać operacji, ponieważ filtr nie jest uruchomiony."},
        {uint32_t(VFW_E_WRONG_STATE), "Nie można wykonać operacji, ponieważ filtr jest w niewłaściwym stanie."},
        {uint32_t(VFW_E_START_TIME_AFTER_END), "Czas początku próbki jest późniejszy niż czas jej końca."},
        {uint32_t(VFW_E_INVALID_RECT), "Podany prostokąt jest nieprawidłowy."},
        {uint32_t(VFW_E_TYPE_NOT_ACCEPTED), "Ten pin nie może użyć podanego typu nośnika."},
        {uint32_t(VFW_E_SAMPLE_REJECTED), "Nie można odtworzyć tej próbki."},
        {uint32_t(VFW_E_SAMPLE_REJECTED_EOS), "Nie można odtworzyć tej próbki, ponieważ osiągnięto koniec strumienia."},
        {uint32_t(VFW_E_DUPLICATE_NAME), "Nie można dodać filtru o nazwie, która już istnieje w grafie."},
        {uint32_t(VFW_E_TIMEOUT), "Upłynął limit czasu."},
        {uint32_t(VFW_E_INVALID_FILE_FORMAT), "Format pliku jest nieprawidłowy."},
        {uint32_t(VFW_E_ENUM_OUT_OF_RANGE), "Lista została już wyczerpana."},
        {uint32_t(VFW_E_CIRCULAR_GRAPH), "Graf filtrów zawiera cykl."},
        {uint32_t(VFW_E_NOT_ALLOWED_TO_SAVE), "Zmiany nie są dozwolone w tym stanie."},
        {uint32_t(VFW_E_TIME_ALREADY_PASSED), "Próbowano zaplanować zdarzenie na czas, który już minął."},
        {uint32_t(VFW_E_ALREADY_CANCELLED), "Zdarzenie zostało już anulowane."},
        {uint32_t(VFW_E_CORRUPT_GRAPH_FILE), "Określony plik grafu jest uszkodzony."},
        {uint32_t(VFW_E_ADVISE_ALREADY_SET), "Powiadamianie jest już ustawione."},
        {uint32_t(VFW_E_NO_MODEX_AVAILABLE), "Brak dostępnych trybów pełnoekranowych."},
        {uint32_t(VFW_E_NO_ADVISE_SET), "Nie można anulować powiadamiania, ponieważ nie zostało ono ustawione."},
        {uint32_t(VFW_E_NO_FULLSCREEN), "Tryb pełnoekranowy jest niedostępny."},
        {uint32_t(VFW_E_UNKNOWN_FILE_TYPE), "Nie rozpoznano typu nośnika tego pliku."},
        {uint32_t(VFW_E_CANNOT_LOAD_SOURCE_FILTER), "Nie można załadować filtru źródłowego dla tego pliku."},
        {uint32_t(VFW_E_FILE_TOO_SHORT), "Plik wydaje się niekompletny."},
        {uint32_t(VFW_E_INVALID_FILE_VERSION), "Numer wersji pliku jest nieprawidłowy."},
        {uint32_t(VFW_E_BUFFER_UNDERFLOW), "W buforze jest za mało danych."},
        {uint32_t(VFW_E_UNSUPPORTED_STREAM), "Plik zawiera nieobsługiwany strumień."},
        {uint32_t(VFW_E_NO_TIME_FORMAT_SET), "Nie ustawiono formatu czasu."},
        {uint32_t(VFW_E_NOT_IN_GRAPH),
         "Nie można wykonać żądanej funkcji na obiekcie, który nie należy do grafu filtrów."},
        {uint32_t(VFW_E_NO_TIME_FORMAT),
         "Nie można odczytać ani ustawić czasu obiektu, który nie używa żadnego formatu czasu."},
        {uint32_t(VFW_E_BAD_VIDEOCX), "Nie można użyć tego połączenia portu wideo."},
        {uint32_t(VFW_E_CODECAPI_NO_DEVICE), "Brak urządzenia sprzętowego dla tego kodeka."},
        {uint32_t(NS_E_VIDEO_DEVICE_RESET), "Urządzenie przechwytywania wideo zostało zresetowane."},
        {0x80070070u, "Brak miejsca na dysku."},  // the system's disk-full code
        // The Windows-Media layer's own codes (its WMInterfaces.h names them).
        {0xC00D1B80u, "Profil nagrywania jest nieprawidłowy."},
        {0xC00D1B81u, "Profil nagrywania nie zawiera takiego strumienia."},
        {0xC00D1B82u, "Plik nie jest prawidłowym nagraniem ASF lub jego nagłówek jest uszkodzony."},
        {0xC00D1B83u, "Nagranie jest niekompletne: plik kończy się w nagłówku."},
        {0xC00D1B84u, "Tego atrybutu nagrania nie można zmienić."},
        {0xC00D1B85u, "Nie znaleziono atrybutu nagrania."},
        {0xC00D1B86u, "Plik nagrania lub strumień nie jest otwarty."},
        {0xC00D1B87u, "Brak kodeka wymaganego przez profil nagrywania."},
        {0xC00D1B88u, "Port strumienia podglądu zdalnego jest zajęty."},
        {0xC00D1B89u, "Edytor nagrania nie ma otwartego pliku."},
    };
    // Handed out by reference, so that a lookup does not copy the whole map. The map is destroyed
    // with the other static objects at program exit, so a destructor that may run after that must
    // not ask for a text.
    return texts;
}

}  // namespace

// Gives the caller a string of its own, copied from the table's literal. The text comes back
// exactly as the table has it: E_ACCESSDENIED ends in a full stop and E_FAIL does not, so code
// that joins it to other words must not count on either. A code without an entry is no error here,
// and the result is never empty.
std::string hresultText(HRESULT code) {
    const auto& texts = errorTexts();
    // The cast must match the one used for the keys. E_FAIL is -2147467259 as a signed number and
    // becomes 0x80004005 here, which is the key it was stored under. A lookup with find leaves the
    // map unchanged when the code is unknown, which keeps simultaneous calls from several threads
    // possible without a lock.
    const auto it = texts.find(uint32_t(code));
    // The code itself is named by hresultMessage, which every error message goes through.
    return it != texts.end() ? it->second : "Nieznany błąd";
}

// Builds the full message in two parts, the text and then the code. E_FAIL gives "Nieokreślony
// błąd ($80004005)." and E_ACCESSDENIED, whose text has a full stop of its own, gives "Odmowa
// dostępu. ($80070005).", since the text is not trimmed before the code is added. An unknown code
// gives the generic text followed by its number.
std::string hresultMessage(HRESULT code) {
    // The longest tail is 13 characters: three before the number, eight hexadecimal digits and two
    // after it. With the terminating null that makes 14 bytes, so 24 leave room to spare and
    // snprintf does not cut the code short.
    char tail[24];
    // The format %x expects an unsigned int, so the signed code is converted first; a failure then
    // shows its familiar eight digits instead of a minus sign. Digits are lower case and not
    // padded: E_UNEXPECTED appears as $8000ffff, S_FALSE as $1. Anything that searches messages
    // for a code has to look for this form.
    std::snprintf(tail, sizeof tail, " ($%x).", unsigned(uint32_t(code)));
    // The tail is plain ASCII added after the complete UTF-8 text, so no multi-byte letter is
    // split. The addition works on the returned copy and leaves the table's text as it was.
    return hresultText(code) + tail;
}

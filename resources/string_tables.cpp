// The texts of the nine string tables, exactly as the plug-in shows them:
// the typographic apostrophe (U+2019) of 103 and 104, the trailing spaces of
// the progress captions (109), the Spanish description's double spaces and
// the line feeds of 105 are all part of the texts. Texts 104, 107 and 108 of
// the translated tables are still untranslated placeholders, "<todo>", a
// language label, ": " and the English text.
//
// Each text stays on one line so that it can be compared with its source
// character by character.
#include "resources/string_tables.h"

namespace quillbox::resources {

namespace {

// clang-format off
// English (United States), language id 1033.
constexpr StringTableEntry kEnglish[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\" is a Quern plugin which allows users to upload files from Quern to their Evernote accounts directly."},
    {103, u"Failed to get the temporary token so couldn’t show the sign-in page"},
    {104, u"Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"Failed to read the file names from the dezov xml file format"},
    {106, u"Failed to upload the file"},
    {107, u"All the files updated successfully"},
    {108, u"No files selected for Upload."},
    {109, u"Processing file: "},
    {110, u"Cancel"},
};

// German, language id 7.
constexpr StringTableEntry kGerman[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\" ist ein Quern-Plugin, über das Benutzer Dateien direkt von Quern zu ihren Evernote Konten hochladen können."},
    {103, u"Fehler beim Laden der Anmeldeseite."},
    {104, u"<todo>German: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"Fehler beim Hochladen von Dateien:\n Es wurde eine ungültige leere Datei bereitgestellt."},
    {106, u"Fehler beim Hochladen der Datei(en)."},
    {107, u"<todo>German: All the files updated successfully"},
    {108, u"<todo>German: No files selected for Upload."},
    {109, u"Verarbeitete Datei: "},
    {110, u"Abbrechen"},
};

// French, language id 12.
constexpr StringTableEntry kFrench[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\" est un plug-in Quern qui permet aux utilisateurs de télécharger directement des fichiers à partir de Quern vers leurs comptes Evernote."},
    {103, u"Échec de chargement de la page de connexion."},
    {104, u"<todo>French: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"Échec de téléchargement du fichier :\n une liste vide ou invalide a été fournie."},
    {106, u"Échec de téléchargement de fichier(s)."},
    {107, u"<todo>French: All the files updated successfully"},
    {108, u"<todo>French: No files selected for Upload."},
    {109, u"Traitement du fichier : "},
    {110, u"Annuler"},
};

// Spanish, language id 10.
constexpr StringTableEntry kSpanish[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\"  es un complemento del software de digitalización Quern que permite la  carga directa de archivos de Quern  a una cuenta de Evernote."},
    {103, u"Error al cargar la página de inicio de sesión."},
    {104, u"<todo>Spanish: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"Error en la carga de archivos:\n Se proporcionó una lista de archivos no válida o vacía."},
    {106, u"Error al cargar archivo(s)."},
    {107, u"<todo>Spanish: All the files updated successfully"},
    {108, u"<todo>Spanish: No files selected for Upload."},
    {109, u"Procesando archivo: "},
    {110, u"Cancelar"},
};

// Italian, language id 16.
constexpr StringTableEntry kItalian[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\" è un plugin per Quern che consente agli utenti l'upload di file da Quern direttamente sui loro account Evernote."},
    {103, u"Caricamento pagina di accesso non riuscito."},
    {104, u"<todo>Italian: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"Upload file non riuscito:\n È stato fornito un elenco di file vuoto o non valido."},
    {106, u"Upload file non riuscito."},
    {107, u"<todo>Italian: All the files updated successfully"},
    {108, u"<todo>Italian: No files selected for Upload."},
    {109, u"Elaborazione file: "},
    {110, u"Annulla"},
};

// Portuguese (Brazil), language id 1046.
constexpr StringTableEntry kPortugueseBrazil[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\" é um plugin do Quern que permite que os usuários carreguem arquivos do Quern para suas contas do Evernote diretamente."},
    {103, u"Falha ao carregar a página de login."},
    {104, u"<todo>Brazilian: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"Falha ao carregar arquivo:\n Uma lista de arquivos inválida ou vazia foi fornecida."},
    {106, u"Falha ao carregar arquivo(s)."},
    {107, u"<todo>Brazilian: All the files updated successfully"},
    {108, u"<todo>Brazilian: No files selected for Upload."},
    {109, u"Processando arquivo: "},
    {110, u"Cancelar"},
};

// Chinese (Simplified), language id 4.
constexpr StringTableEntry kChineseSimplified[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\"是一种 Quern 插件，该插件可以让用户直接从 Quern 将文件上载到其 Evernote 帐户。"},
    {103, u"加载登录页面失败。"},
    {104, u"<todo>Chinese Simplified: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"文件上载失败:\n提供的文件列表无效或为空。"},
    {106, u"上载文件失败。"},
    {107, u"<todo>Chinese Simplified: All the files updated successfully"},
    {108, u"<todo>Chinese Simplified: No files selected for Upload."},
    {109, u"正在处理文件:"},
    {110, u"取消"},
};

// Chinese (Traditional, Hong Kong SAR), language id 3076.
constexpr StringTableEntry kChineseTraditional[] = {
    {101, u"Evernote"},
    {102, u"「Evernote」是一種 Quern 插件，此插件可讓使用者直接從 Quern 上載檔案至其 Evernote 帳號。"},
    {103, u"載入登入頁面失敗。"},
    {104, u"<todo>Chinese Traditional: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"檔案上傳失敗:\n提供的文件列表無效或為空。"},
    {106, u"上載檔案失敗。"},
    {107, u"<todo>Chinese Traditional: All the files updated successfully"},
    {108, u"<todo>Chinese Traditional: No files selected for Upload."},
    {109, u"正在處理檔案："},
    {110, u"取消"},
};

// Korean, language id 18.
constexpr StringTableEntry kKorean[] = {
    {101, u"Evernote"},
    {102, u"\"Evernote\"는 사용자가 Quern에서 Evernote 계정으로 파일을 바로 업로드할 수 있게 해주는 Quern 플러그인입니다."},
    {103, u"로그인 페이지를 로드하지 못했습니다."},
    {104, u"<todo>Korean: Failed to get the Access Token so couldn’t handle Evernote storage"},
    {105, u"파일을 업로드하지 못했습니다.\n 잘못된 또는 빈 파일 목록이 제공되었습니다."},
    {106, u"파일을 업로드하지 못했습니다."},
    {107, u"<todo>Korean: All the files updated successfully"},
    {108, u"<todo>Korean: No files selected for Upload."},
    {109, u"처리 중인 파일: "},
    {110, u"취소"},
};

// clang-format on

constexpr StringTable kTables[] = {
    {1033, kEnglish},        {7, kGerman},
    {12, kFrench},           {10, kSpanish},
    {16, kItalian},          {1046, kPortugueseBrazil},
    {4, kChineseSimplified}, {3076, kChineseTraditional},
    {18, kKorean},
};

}  // namespace

// Hands out a view, not a copy: the table array, the entry arrays and the literals behind the
// texts are all static constants, so the result stays valid while the library is loaded and the
// caller frees nothing. FindText in plugin/localized_text.cpp scans it by language id and then by
// text id. For language 12 and text 110 it passes 1033 and 7, enters the French table and finds
// "Annuler". It stops at the first table with a matching language id even when the text id is
// absent there, so a second table with the same id would never be consulted.
std::span<const StringTable> StringTables() {
  // The array converts to a span that takes its length from the array type, nine here, so a table
  // added to kTables is seen by callers without any count to update. The entries of each table get
  // their length the same way, ten for each language. A new language can be selected by the host
  // only once LanguageIdForCode in plugin/module.cpp also returns its id. Because the tables are
  // constexpr, they need no set-up at run time and can be read even while other files' static
  // objects are still being initialized.
  return kTables;
}

}  // namespace quillbox::resources

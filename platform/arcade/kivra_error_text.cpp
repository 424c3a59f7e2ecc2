#include "platform/arcade/kivra_error_text.h"

#include "port/sys/code_page.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct CodeText {
    u32 code;
    const char* utf8;
};

constexpr char kSuccess[] = "処理は正常に完了しました。";
constexpr char kUnknown[] = "不明なエラーコードです。";
constexpr char kNoSystemText[] = "エラーに対応するメッセージが定義されていません。";

const CodeText kNetworkTexts[] = {
    {1, kSuccess},
    {0x20000001, "メンテナンス時間中です。"},
    {0x20000002, "システムが初期化されていません。"},
    {0x20000003, "システムエラーが発生しました。"},
    {0x20000004, "メモリアロケートエラーが発生しました。"},
    {0x20000005, "タイムアウトが発生しました。"},
    {0x20000006, "送信データがありません。"},
    {0x20000007, "受信データがありません。"},
    {0x20000008, "送信エラーが発生しました。"},
    {0x20000009, "受信エラーが発生しました。"},
    {0x2000000A, "NICがリンクダウンしています。"},
    {0x2000000B, "データベースエラーです。"},
    {0x2000000C, "KIVRA認証されていません。"},
    {0x2000000D, "ランキングサーバURLが設定されていません。"},
    {0x2000000E, "パラメータエラーが発生しました。"},
    {0x2000000F, "リンクローカルモードのためコマンドを実行できません。"},
    {0x20000010, "DISCONNECT状態のためコマンドを実行できません。"},
    {0x20000011, "HTTPアクセスエラーが発生しました。"},
};
constexpr char kHttpError[] = "HTTP通信中にエラーが発生しました。";

const CodeText kAuthenticationTexts[] = {
    {1, kSuccess},
    {0x21000001, "登録されていない店舗です。"},
    {0x21000002, "指定された筐体設置可能数を超えています。"},
    {0x21000003, "リモートアドレスが指定されていません。"},
    {0x21000004, "ゲームIDが指定されていません。"},
    {0x21000005, "ゲームIDに無効な文字が含まれていました。"},
    {0x21000006, "登録されていないゲームIDです。"},
    {0x21000007, "MACアドレスが指定されていません。"},
    {0x21000008, "MACアドレスに無効な文字が含まれていました。"},
    {0x21000009, "筐体設置可能数が0に設定されています。"},
    {0x2100000A, "乱数が指定されていません。"},
    {0x2100000B, "乱数に無効な文字が含まれていました。"},
    {0x2100000C, "MD5ハッシュが指定されていません。"},
    {0x2100000D, "MD5ハッシュに無効な文字が含まれていました。"},
    {0x2100000E, "サーバ側で計算したMD5ハッシュと異なっています。"},
    {0x2100000F, "チケットの生成に失敗しました。"},
    {0x21000010, "ニュース画像の情報取得に失敗しました。"},
    {0x21000011, "筐体のバージョン番号が違います。"},
    {0x21000014, "認証サーバから受信したパラメータが異常です。"},
};

const CodeText kCardTexts[] = {
    {1, kSuccess},
    {3, "登録されていないゲームIDです。"},
    {4, "ゲームIDに対してカードIDが合っていません。"},
    {5, "サーバ側のシステムにカードの設定がありません。"},
    {6, "カードデータのアップロードに失敗しました。"},
    {7, "パラメータが異常です。"},
    {8, "データベースエラーが発生しました。"},
    {9, "メンテナンス時間中です。"},
    {10, "残り度数管理が「自動減算」に設定されています。"},
    {20, "使用済みのカードです。"},
    {21, "期限切れのカードです。"},
    {22, "度数切れのカードです。"},
    {23, "未登録のカードです。"},
    {24, "このカードはサーバ側で「使用禁止」に設定されています。"},
    {25, "このカードは引継ぎ元のカードとしては使用できません。"},
    {26, "このカードは引継ぎ先のカードとしては使用できません。"},
    {27, "再発行予約がありません。"},
    {28, "カードの残り度数を引けません。"},
    {31, "カードサーバアクセスでネットワークエラーが発生しました。"},
    {32, "カードサーバからデータが返ってきませんでした。"},
    {40, "レスポンスコードまたはカード残り回数に数字以外の値が入っていました。"},
    {41, "レスポンスコードに値が入っていませんでした。"},
    {42, "カード残り回数または残り日数に値が入っていませんでした。"},
    {110, "該当する商品がありません。"},
    {111, "カード度数が足りません。"},
    {112, "その商品は売切れです。"},
    {113, "その商品を購入する権利がありません。"},
    {114, "その商品は購入済みです。"},
    {115, "KIVRAサーバに接続できませんでした。"},
    {9999, "カードサーバから受信したデータの解析に失敗しました。"},
};

const CodeText kRankingTexts[] = {
    {1, kSuccess},
    {41, "ランキングサーバアクセスでネットワークエラーが発生しました。"},
    {43, "ランキングサーバからデータが返ってきませんでした。"},
    {44, "レスポンスコードに数字以外の値が入っていました。"},
    {45, "レスポンスコードに値が入っていませんでした。"},
    {49, "メンテナンス時間中です。"},
    {9999, "ランキングサーバから受信したデータの解析に失敗しました。"},
};

// The texts are written here in UTF-8 and handed out in code page 932, converted once.
class SystemTexts {
public:
    static const char* of(const char* utf8) {
        static SystemTexts texts;
        return texts.lookup(utf8);
    }

private:
    const char* lookup(const char* utf8) {
        std::lock_guard<std::mutex> lock(mLock);
        auto found = mTexts.find(utf8);
        if (found == mTexts.end()) {
            std::string converted;
            port::convertText(port::CodePage::Utf8, port::CodePage::System, utf8, converted);
            found = mTexts.emplace(utf8, std::move(converted)).first;
        }
        // Entries are never erased, so the text stays where it is.
        return found->second.c_str();
    }

    std::mutex mLock;
    std::unordered_map<const char*, std::string> mTexts;
};

const char* findIn(const CodeText* table, size_t count, u32 code) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code)
            return table[i].utf8;
    }
    return nullptr;
}

template <size_t N> const char* findIn(const CodeText (&table)[N], u32 code) {
    return findIn(table, N, code);
}

} // namespace

const char* kivraConstantErrorText(s32 kind, u32 code) {
    const char* text = nullptr;
    switch (kind) {
    case 0:
        text = code >= 12001 && code <= 12185 ? kHttpError : findIn(kNetworkTexts, code);
        break;
    case 1:
        text = findIn(kAuthenticationTexts, code);
        break;
    case 2:
        text = findIn(kCardTexts, code);
        break;
    case 3:
        text = findIn(kRankingTexts, code);
        break;
    case 4:
        return nullptr;
    default:
        break;
    }
    return SystemTexts::of(text ? text : kUnknown);
}

char* kivraSystemErrorText(u32 code, char* buffer, u32 size) {
    if (!buffer)
        return nullptr;
    if (size == 0)
        return buffer;
    const char* text = code <= 0x7FFFFFFF ? strerrordesc_np(static_cast<int>(code)) : nullptr;
    if (!text)
        text = SystemTexts::of(kNoSystemText);
    std::snprintf(buffer, size, "%s", text);
    return buffer;
}

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>@default</name>
    <message>
        <source>Tallowmere Vellumark</source>
        <translation>Tallowmere Vellumark</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英語</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>ファイルを追加</translation>
    </message>
    <message>
        <source>Output path:</source>
        <translation>出力先:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>参照...</translation>
    </message>
    <message>
        <source>Select output path</source>
        <translation>出力先フォルダーを選択</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>About</source>
        <translation>バージョン情報</translation>
    </message>
    <message>
        <source>Drag Drop Books Here</source>
        <translation>ここに本をドロップ</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>変換開始</translation>
    </message>
    <message>
        <source>Start Conversion</source>
        <translation>変換を開始します</translation>
    </message>
    <message>
        <source>Loading Files</source>
        <translation>ファイルを読み込み中</translation>
    </message>
    <message>
        <source>Remove the book</source>
        <translation>この本をリストから削除</translation>
    </message>
    <message>
        <source>Remove all books</source>
        <translation>すべての本をリストから削除</translation>
    </message>
    <message>
        <source>Click to explore converted book</source>
        <translation>クリックで変換済みの本を表示</translation>
    </message>
    <message>
        <source>Browse the converted book</source>
        <translation>変換済みの本を表示</translation>
    </message>
    <message>
        <source>Convert failed</source>
        <translation>変換に失敗しました</translation>
    </message>
    <message>
        <source>Add epub Books</source>
        <translation>EPUB ブックを追加</translation>
    </message>
    <message>
        <source>Select Path</source>
        <translation>フォルダーを選択</translation>
    </message>
    <message>
        <source>Save the log files</source>
        <translation>ログファイルを保存</translation>
    </message>
    <message>
        <source>Zip (*.zip)</source>
        <translation>ZIP ファイル (*.zip)</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>作者</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
</context>
</TS>

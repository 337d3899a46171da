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
        <translation>出力先：</translation>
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
        <translation>ここに本をドラッグ＆ドロップ</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>変換開始</translation>
    </message>
    <message>
        <source>Start Conversion</source>
        <translation>変換を開始</translation>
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
        <translation>クリックして変換したファイルの場所を開く</translation>
    </message>
    <message>
        <source>Browse the converted book</source>
        <translation>変換したファイルの場所を開く</translation>
    </message>
    <message>
        <source>Convert failed</source>
        <translation>変換に失敗しました</translation>
    </message>
    <message>
        <source>Add epub Books</source>
        <translation>EPUB ファイルを追加</translation>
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
        <translation>連絡先</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>No program could show the folder:
%1</source>
        <translation>このフォルダーを表示できるプログラムがありません：
%1</translation>
    </message>
    <message>
        <source>The output folder cannot be made:
%1
%2</source>
        <translation>出力先フォルダーを作成できません：
%1
%2</translation>
    </message>
    <message>
        <source>No output folder is set.</source>
        <translation>出力先フォルダーが設定されていません。</translation>
    </message>
    <message>
        <source>%1 is a file, not a folder.</source>
        <translation>%1 はフォルダーではなくファイルです。</translation>
    </message>
    <message>
        <source>There is no permission to write in %1.</source>
        <translation>%1 に書き込む権限がありません。</translation>
    </message>
    <message>
        <source>The system refused to make it.</source>
        <translation>システムが作成を拒否しました。</translation>
    </message>
    <message>
        <source>%1, by %2</source>
        <translation>%1、%2 著</translation>
    </message>
    <message>
        <source>Converting…</source>
        <translation>変換中…</translation>
    </message>
    <message>
        <source>Converted</source>
        <translation>変換済み</translation>
    </message>
    <message>
        <source>Choose output folder</source>
        <translation>出力先フォルダーを選ぶ</translation>
    </message>
    <message>
        <source>Shows the output folder in the file manager</source>
        <translation>出力先フォルダーをファイルマネージャーで開きます</translation>
    </message>
    <message>
        <source>Opens a menu: Save the log files, About</source>
        <translation>メニューを開きます：ログファイルを保存、バージョン情報</translation>
    </message>
    <message>
        <source>Books</source>
        <translation>本の一覧</translation>
    </message>
    <message>
        <source>Enter shows a converted book&apos;s PDF, Delete removes the book, the Menu key or Shift+F10 opens its menu</source>
        <translation>Enter キーで変換した本の PDF を表示、Delete キーで本をリストから削除、メニューキーまたは Shift+F10 で本のメニューを開きます</translation>
    </message>
    <message>
        <source>Reading the books</source>
        <translation>本を読み込み中</translation>
    </message>
    <message>
        <source>Waiting to be converted</source>
        <translation>変換待ち</translation>
    </message>
    <message>
        <source>Converting: reading the book</source>
        <translation>変換中：本を読み込んでいます</translation>
    </message>
    <message>
        <source>Converting: page %1 of %2</source>
        <translation>変換中：%2 ページ中 %1 ページ目</translation>
    </message>
    <message>
        <source>Converting book %1 of %2</source>
        <translation>変換中：%2 冊中 %1 冊目</translation>
    </message>
    <message>
        <source>Conversion finished</source>
        <translation>変換が終わりました</translation>
    </message>
    <message>
        <source>Converted: %1, failed: %2</source>
        <translation>変換済み：%1　失敗：%2</translation>
    </message>
    <message>
        <source>Converting: %1%</source>
        <translation>変換中：%1%</translation>
    </message>
    <message>
        <source>Epub Books and Comic Archives(*.epub *.cbz *.cbr *.cb7 *.cbt)</source>
        <translation>EPUB ブックとコミックアーカイブ(*.epub *.cbz *.cbr *.cb7 *.cbt)</translation>
    </message>
    <message>
        <source>No PDF was written: the book has no pictures or PDF page files to make pages from</source>
        <translation>PDF は書き出されませんでした：この本にはページにできる画像も PDF ページファイルもありません</translation>
    </message>
    <message>
        <source>The book is encrypted (DRM) and cannot be converted</source>
        <translation>この本は暗号化 (DRM) されているため変換できません</translation>
    </message>
    <message>
        <source>No such file</source>
        <translation>ファイルがありません</translation>
    </message>
    <message>
        <source>Not a book: a folder or other non-file</source>
        <translation>本ではありません：ファイルではなくフォルダーなどです</translation>
    </message>
    <message>
        <source>Cannot open</source>
        <translation>開けません</translation>
    </message>
    <message>
        <source>Cannot read</source>
        <translation>読み込めません</translation>
    </message>
    <message>
        <source>Cannot write</source>
        <translation>書き込めません</translation>
    </message>
    <message>
        <source>The disk is full</source>
        <translation>ディスクがいっぱいです</translation>
    </message>
    <message>
        <source>Cannot unpack</source>
        <translation>展開できません</translation>
    </message>
    <message>
        <source>Damaged archive</source>
        <translation>アーカイブが壊れています</translation>
    </message>
    <message>
        <source>Damaged document</source>
        <translation>文書が壊れています</translation>
    </message>
    <message>
        <source>Cannot decode the picture</source>
        <translation>画像を読み取れません</translation>
    </message>
    <message>
        <source>Picture too large</source>
        <translation>画像が大きすぎます</translation>
    </message>
    <message>
        <source>Damaged page file</source>
        <translation>ページファイルが壊れています</translation>
    </message>
    <message>
        <source>A picture where the page list names a page</source>
        <translation>ページ一覧がページの代わりに画像を指しています</translation>
    </message>
    <message>
        <source>Encrypted (a password is needed), so the book cannot be converted</source>
        <translation>パスワードで暗号化されているため、この本は変換できません</translation>
    </message>
    <message>
        <source>One volume of a multi-volume archive, which is not read: join its volumes into one archive first</source>
        <translation>複数ボリュームのアーカイブの 1 ボリュームは読み込めません：先にすべてのボリュームを 1 つのアーカイブにまとめてください</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>中止しました</translation>
    </message>
    <message>
        <source>%1 is not there: books go here until the program ends</source>
        <translation>%1 が見つかりません：プログラムを終了するまでここに保存します</translation>
    </message>
    <message>
        <source>The disk or share of %1 is not there.</source>
        <translation>%1 のディスクまたは共有フォルダーが接続されていません。</translation>
    </message>
</context>
</TS>

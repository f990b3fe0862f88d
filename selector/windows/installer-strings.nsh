; The texts of the ZKselector installer's own pages and messages, in English
; and Simplified Chinese (the installer shows the system's language when it
; is one of them, English otherwise). A text that a name follows ends with its
; own separator. UTF-8.

LangString ZK_WelcomeText ${LANG_ENGLISH} "Setup will install $(^NameDA) on your computer.$\r$\n$\r$\nZKselector opens a project document, when you double-click it, in the pricing program installed for the document's product. The command-line tool sfs, which reads and writes such documents, is installed beside it.$\r$\n$\r$\n$_CLICK"
LangString ZK_WelcomeText ${LANG_SIMPCHINESE} "安装程序将在您的计算机上安装 $(^NameDA)。$\r$\n$\r$\n双击项目文件时，ZKselector 会用为该文件的产品安装的计价程序打开它。读写这类文件的命令行工具 sfs 也一并安装。$\r$\n$\r$\n$_CLICK"

LangString ZK_OptionsTitle ${LANG_ENGLISH} "Documents and command line"
LangString ZK_OptionsTitle ${LANG_SIMPCHINESE} "文件关联与命令行"
LangString ZK_OptionsSubtitle ${LANG_ENGLISH} "Choose the documents ZKselector opens and whether sfs is on the PATH."
LangString ZK_OptionsSubtitle ${LANG_SIMPCHINESE} "选择由 ZKselector 打开的文件，以及是否将 sfs 加入 PATH。"
LangString ZK_ExtensionsLabel ${LANG_ENGLISH} "Extensions of the project documents that ZKselector opens when double-clicked, separated by semicolons (for example .zbj;.zbk):"
LangString ZK_ExtensionsLabel ${LANG_SIMPCHINESE} "双击时由 ZKselector 打开的项目文件扩展名，以分号分隔（例如 .zbj;.zbk）："
LangString ZK_ExtensionsNote ${LANG_ENGLISH} "Leave it empty to take over no extension: ZKselector is then offered under $\"Open with$\" only. When ZKselector is uninstalled, each extension gets back the association it had before."
LangString ZK_ExtensionsNote ${LANG_SIMPCHINESE} "留空则不接管任何扩展名，ZKselector 只出现在“打开方式”中。卸载 ZKselector 时，每个扩展名都会恢复原来的关联。"
LangString ZK_PathCheckbox ${LANG_ENGLISH} "Add the install folder to the system PATH (to run sfs from any command prompt)"
LangString ZK_PathCheckbox ${LANG_SIMPCHINESE} "将安装文件夹加入系统 PATH（以便在任意命令提示符中运行 sfs）"

LangString ZK_BadExtension ${LANG_ENGLISH} "Not a document extension (a dot, then 1 to 16 letters, digits, - or _): "
LangString ZK_BadExtension ${LANG_SIMPCHINESE} "不是有效的扩展名（一个点，后跟 1 到 16 个字母、数字、- 或 _）："
LangString ZK_RefusedExtension ${LANG_ENGLISH} "This extension belongs to programs or system files and cannot be opened with ZKselector: "
LangString ZK_RefusedExtension ${LANG_SIMPCHINESE} "该扩展名属于程序或系统文件，不能用 ZKselector 打开："

LangString ZK_PathUnreadable ${LANG_ENGLISH} "The system PATH is too long for setup to change it safely; it was left as it is."
LangString ZK_PathUnreadable ${LANG_SIMPCHINESE} "系统 PATH 过长，安装程序无法安全地修改，PATH 保持不变。"
LangString ZK_PathSemicolon ${LANG_ENGLISH} "The install folder's name holds a semicolon, so the folder cannot be added to the system PATH."
LangString ZK_PathSemicolon ${LANG_SIMPCHINESE} "安装文件夹的名称含有分号，无法加入系统 PATH。"
LangString ZK_PathAdding ${LANG_ENGLISH} "Adding to the system PATH: "
LangString ZK_PathAdding ${LANG_SIMPCHINESE} "加入系统 PATH："
LangString ZK_PathRemoving ${LANG_ENGLISH} "Removing from the system PATH: "
LangString ZK_PathRemoving ${LANG_SIMPCHINESE} "从系统 PATH 中移除："
LangString ZK_ExtensionAssociating ${LANG_ENGLISH} "Opening with ZKselector: "
LangString ZK_ExtensionAssociating ${LANG_SIMPCHINESE} "由 ZKselector 打开："
LangString ZK_ExtensionRestoring ${LANG_ENGLISH} "Giving back its earlier association: "
LangString ZK_ExtensionRestoring ${LANG_SIMPCHINESE} "恢复原来的关联："

LangString ZK_DocumentType ${LANG_ENGLISH} "Project document"
LangString ZK_DocumentType ${LANG_SIMPCHINESE} "项目文件"
LangString ZK_NeedAdmin ${LANG_ENGLISH} "Setup needs administrator rights: start it as administrator."
LangString ZK_NeedAdmin ${LANG_SIMPCHINESE} "安装程序需要管理员权限，请以管理员身份运行。"

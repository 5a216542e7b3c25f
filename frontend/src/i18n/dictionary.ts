// The two-language texts: each key maps to [Chinese, English]. Component
// work adds its own keys here as it lands.
export type Texts = readonly [zh: string, en: string];

export const DICTIONARY = {
  'app.title': ['Tarnwick', 'Tarnwick'],
  'app.hello': ['你好，世界', 'Hello, world'],

  'sort.name': ['名称', 'Name'],
  'sort.size': ['大小', 'Size'],
  'sort.mtime': ['修改时间', 'Modified'],
  'sort.type': ['类型', 'Type'],
  'view.created': ['创建时间', 'Created'],

  'common.edit': ['编辑', 'Edit'],
  'common.delete': ['删除', 'Delete'],
  'common.save': ['保存', 'Save'],
  'common.confirm': ['确定', 'OK'],
  'common.cancel': ['取消', 'Cancel'],

  'remote.deleteTitle': ['删除连接', 'Delete connection'],
  'remote.auth.password': ['密码', 'Password'],
  'remote.auth.key': ['私钥', 'SSH key'],
  'clip.copy': ['复制', 'Copy'],
  'clip.cut': ['剪切', 'Cut'],
  'win.minimize': ['最小化', 'Minimize'],
  'win.maximize': ['最大化', 'Maximize'],
  'win.close': ['关闭', 'Close'],
  'shelf.emptySkip': ['已加入 {count} 项，{fail} 项失败', 'Added {count} item(s), {fail} failed'],

  'tray.settings': ['首选项…', 'Preferences…'],
  'tray.checkUpdates': ['检查更新', 'Check for Updates'],
  'tray.quit': ['退出', 'Quit'],

  'err.disabled': ['该启动项已禁用', 'This launcher is disabled'],
  'err.title': ['无法打开', 'Cannot open'],
  'err.notFound': ['路径不存在，可能已被移动或删除', 'Path not found — it may have been moved or deleted'],
  'err.permission': ['没有访问该位置的权限', 'You do not have permission to access this location'],
  'err.nameTooLong': ['文件名过长或包含非法字符', 'File name too long or contains invalid characters'],
  'err.invalidPath': ['路径格式不正确', 'Invalid path format'],
  'err.notADir': ['目标不是文件夹', 'Target is not a folder'],
  'err.timeout': [
    '读取超时：目录可能过大或磁盘响应缓慢',
    'Read timed out — the folder may be too large or the disk is slow',
  ],
  'err.io': ['操作失败', 'Operation failed'],
  'err.open': [
    '系统无法打开该文件（可能没有关联程序）',
    'Windows cannot open this file (no associated program?)',
  ],
  'err.badRule': [
    '重命名规则无效（正则错误或参数越界）',
    'Invalid rename rule (bad regex or out-of-range option)',
  ],
  'err.badPlan': ['存在命名冲突或非法名称，已阻止执行', 'Blocked: naming conflicts or invalid names remain'],
  'err.dismiss': ['知道了', 'Dismiss'],
  'err.connNotFound': ['连接不存在，可能已被删除', 'Connection not found — it may have been deleted'],
  'err.duplicateName': ['已存在同名连接', 'A connection with this name already exists'],
  'err.invalidName': [
    '连接名称为空、过长或含非法字符',
    'Connection name is empty, too long, or has invalid characters',
  ],
  'err.invalidHost': ['主机地址不能为空', 'Host address cannot be empty'],
  'err.invalidPort': ['端口必须是 1-65535', 'Port must be 1-65535'],
  'err.invalidUser': ['用户名不能为空', 'Username cannot be empty'],
  'err.invalidAuth': ['认证方式不支持', 'Authentication method not supported'],
  'err.invalidKeyPath': ['必须填写私钥路径', 'SSH key path is required'],
  'err.auth': ['认证失败：检查用户名/密码或密钥', 'Authentication failed — check username/password or key'],
  'err.connect': ['无法连接到服务器', 'Cannot connect to the server'],
  'err.hostKey': [
    '服务器指纹与首次连接时不一致，连接已中止（如服务器确已重装，删除连接后重新添加）',
    'Server fingerprint changed since first connection — aborted. If the server was really reinstalled, delete and re-add the connection',
  ],
  'err.destExists': ['目标已存在同名文件', 'A file with the same name already exists at the destination'],
  'err.unsupported': ['该操作暂不支持', 'This operation is not supported yet'],
  'err.badDirection': ['方向必须是 ltr / rtl / both', 'Direction must be ltr / rtl / both'],
  'err.shelfFull': ['暂存架已满（上限 500 项），请先清理', 'Shelf is full (500 items max) — remove some first'],
} as const satisfies Readonly<Record<string, Texts>>;

/** Every key of the dictionary; a key outside it does not type-check. */
export type TextKey = keyof typeof DICTIONARY;

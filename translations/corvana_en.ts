<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Texts</name>
    <message>
        <source>Проверка содержимого остановлена пользователем</source>
        <translation>Content check stopped by the user</translation>
    </message>
</context>
<context>
    <name>corvana</name>
    <message>
        <source>Не удается открыть файл &quot;%1&quot; или он занят другой программой</source>
        <translation>Cannot open the file &quot;%1&quot;, or another program is using it</translation>
    </message>
    <message>
        <source>Не удается создать файл &quot;%1&quot;</source>
        <translation>Cannot create the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Размер файла &quot;%1&quot; изменился после добавления в проект</source>
        <translation>The size of the file &quot;%1&quot; changed after it was added to the project</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; изменился после добавления в проект</source>
        <translation>The file &quot;%1&quot; changed after it was added to the project</translation>
    </message>
    <message>
        <source>Ошибка чтения файла &quot;%1&quot;</source>
        <translation>Error reading the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Начало новой сессии (сектор %1) лежит внутри данных диска (до сектора %2)</source>
        <translation>The start of the new session (sector %1) lies inside the data of the disc (up to sector %2)</translation>
    </message>
    <message>
        <source>Открытие файлов проекта... %1 из %2</source>
        <translation>Opening the project files... %1 of %2</translation>
    </message>
    <message>
        <source>Стирание диска %1 на %2</source>
        <translation>Blanking the %1 disc at %2</translation>
    </message>
    <message>
        <source>Запись диска %1 на %2</source>
        <translation>Writing the %1 disc at %2</translation>
    </message>
    <message>
        <source>Импорт сессии # %1</source>
        <translation>Importing session # %1</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии # %1</source>
        <translation>Error importing session # %1</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии %1 (корневой каталог не читается)</source>
        <translation>Error importing session %1 (the root directory cannot be read)</translation>
    </message>
    <message>
        <source>Корневой каталог Joliet сессии %1 не читается: читается дерево ISO 9660</source>
        <translation>The Joliet root directory of session %1 cannot be read: reading the ISO 9660 tree</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии %1 (ISO не найден)</source>
        <translation>Error importing session %1 (no ISO file system found)</translation>
    </message>
    <message>
        <source>Файл за пределами диска пропущен: %1</source>
        <translation>File beyond the end of the disc skipped: %1</translation>
    </message>
    <message>
        <source>Максимальное количество каталогов - %1</source>
        <translation>Maximum number of folders - %1</translation>
    </message>
    <message>
        <source>Максимальное количество файлов - %1</source>
        <translation>Maximum number of files - %1</translation>
    </message>
    <message>
        <source>Имя слишком длинное для записи каталога: %1</source>
        <translation>Name too long for a directory record: %1</translation>
    </message>
    <message>
        <source>Привод не отвечает</source>
        <translation>The drive does not answer</translation>
    </message>
    <message>
        <source>Устройство - CD или DVD привод</source>
        <translation>The device is a CD or DVD drive</translation>
    </message>
    <message>
        <source>Привод занят другой программой</source>
        <translation>The drive is in use by another program</translation>
    </message>
    <message>
        <source>Операция прервана пользователем</source>
        <translation>Operation cancelled by the user</translation>
    </message>
    <message>
        <source>Подготовка привода к записи...</source>
        <translation>Preparing the drive for writing...</translation>
    </message>
    <message>
        <source>Не удается открыть файлы проекта</source>
        <translation>Cannot open the project files</translation>
    </message>
    <message>
        <source>Буфер записи полный</source>
        <translation>The write buffer is full</translation>
    </message>
    <message>
        <source>Ошибка записи</source>
        <translation>Write error</translation>
    </message>
    <message>
        <source>Внутренняя ошибка 0005</source>
        <translation>Internal error 0005</translation>
    </message>
    <message>
        <source>Файлы проекта изменились после добавления в проект</source>
        <translation>The project files changed after they were added to the project</translation>
    </message>
    <message>
        <source>Не удается определить начало новой сессии на диске</source>
        <translation>Cannot find where the new session starts on the disc</translation>
    </message>
    <message>
        <source>Ошибка подготовки образа для записи</source>
        <translation>Error preparing the image for writing</translation>
    </message>
    <message>
        <source>Ошибка подготовки диска DVD-RW</source>
        <translation>Error preparing the DVD-RW disc</translation>
    </message>
    <message>
        <source>Ошибка сброса буфера записи перед обновлением начала диска</source>
        <translation>Error flushing the write buffer before updating the start of the disc</translation>
    </message>
    <message>
        <source>Ошибка сброса буфера записи после обновления начала диска</source>
        <translation>Error flushing the write buffer after updating the start of the disc</translation>
    </message>
    <message>
        <source>Не удается прочитать начало диска для обновления дескрипторов</source>
        <translation>Cannot read the start of the disc to update the descriptors</translation>
    </message>
    <message>
        <source>Ошибка получения следующего адреса записи</source>
        <translation>Error getting the next writable address</translation>
    </message>
    <message>
        <source>Открытие файлов проекта...</source>
        <translation>Opening the project files...</translation>
    </message>
    <message>
        <source>Форматирование диска...</source>
        <translation>Formatting the disc...</translation>
    </message>
    <message>
        <source>Подготовка образа...</source>
        <translation>Preparing the image...</translation>
    </message>
    <message>
        <source>Заполнение буфера...</source>
        <translation>Filling the buffer...</translation>
    </message>
    <message>
        <source>Имитация записи</source>
        <translation>Simulated write</translation>
    </message>
    <message>
        <source>Ошибка установки параметров записи</source>
        <translation>Error setting the write parameters</translation>
    </message>
    <message>
        <source>Ошибка сброса буфера записи</source>
        <translation>Error flushing the write buffer</translation>
    </message>
    <message>
        <source>Ошибка закрытия дорожки или сессии</source>
        <translation>Error closing the track or session</translation>
    </message>
    <message>
        <source>Закрытие сессии прервано пользователем</source>
        <translation>Closing the session cancelled by the user</translation>
    </message>
    <message>
        <source>Ошибка разметки резервных областей BD-R</source>
        <translation>Error setting up the spare areas of the BD-R</translation>
    </message>
    <message>
        <source>Разметка резервных областей BD-R...</source>
        <translation>Setting up the spare areas of the BD-R...</translation>
    </message>
    <message>
        <source>Резервные области BD-R: привод проверяет запись, скорость вдвое ниже</source>
        <translation>BD-R spare areas: the drive checks what it writes, at half the speed</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии. Длинна имени файла превышает 120 символов</source>
        <translation>Error importing the session. A file name is longer than 120 characters</translation>
    </message>
    <message>
        <source>Не удается закрыть сессию %1: %2</source>
        <translation>Cannot close session %1: %2</translation>
    </message>
    <message>
        <source>Нет данных о сессиях на диске.</source>
        <translation>No session data on the disc.</translation>
    </message>
    <message>
        <source>Сессия прочитана не полностью, не показано:
</source>
        <translation>The session was not read completely; not shown:
</translation>
    </message>
    <message>
        <source>Ошибка: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>Не войдут в запись:
</source>
        <translation>Left out of the write:
</translation>
    </message>
    <message>
        <source>Финализация...</source>
        <translation>Finalizing...</translation>
    </message>
    <message>
        <source>секторов</source>
        <translation>sectors</translation>
    </message>
    <message>
        <source>Запись диска</source>
        <translation>Writing a disc</translation>
    </message>
    <message>
        <source>Очистка диска</source>
        <translation>Blanking a disc</translation>
    </message>
    <message>
        <source>Запись ISO-образа</source>
        <translation>Writing an ISO image</translation>
    </message>
    <message>
        <source>Копирование диска в ISO-образ</source>
        <translation>Copying a disc into an ISO image</translation>
    </message>
    <message>
        <source>Проверка диска</source>
        <translation>Checking the disc</translation>
    </message>
    <message>
        <source>Просмотр диска</source>
        <translation>Browsing a disc</translation>
    </message>
    <message>
        <source>Извлечение файлов</source>
        <translation>Extracting files</translation>
    </message>
    <message>
        <source>Считывание дискеты</source>
        <translation>Reading a floppy disk</translation>
    </message>
    <message>
        <source>Обращение к приводу</source>
        <translation>Accessing the drive</translation>
    </message>
    <message>
        <source>Добавление в проект</source>
        <translation>Adding to the project</translation>
    </message>
    <message>
        <source>Ожидание готовности привода </source>
        <translation>Waiting for the drive to become ready </translation>
    </message>
    <message>
        <source>Ошибка инициализации ASPI.</source>
        <translation>ASPI initialization error.</translation>
    </message>
    <message>
        <source>Привод  </source>
        <translation>Drive  </translation>
    </message>
    <message>
        <source>Выполняется операция &quot;%1&quot;. Дождитесь её окончания.</source>
        <translation>The operation &quot;%1&quot; is running. Wait until it ends.</translation>
    </message>
    <message>
        <source>Привод занят</source>
        <translation>The drive is busy</translation>
    </message>
    <message>
        <source>В корне проекта уже есть файл %1: список контрольных сумм не может быть записан.</source>
        <translation>The project already has a file %1 at its root: the checksum list cannot be written.</translation>
    </message>
    <message>
        <source>Не удается добавить список контрольных сумм %1.</source>
        <translation>Cannot add the checksum list %1.</translation>
    </message>
    <message>
        <source>Запись остановлена</source>
        <translation>Writing stopped</translation>
    </message>
    <message>
        <source>Подготовка проекта для записи...</source>
        <translation>Preparing the project for writing...</translation>
    </message>
    <message>
        <source>Не удается прочитать сессию %1 диска: ее файлы не войдут в новую сессию.<byte value="xd"/>
Записать новую сессию только с файлами проекта?</source>
        <translation>Cannot read session %1 of the disc: its files will not be in the new session.<byte value="xd"/>
Write a new session with the project files only?</translation>
    </message>
    <message>
        <source>Список контрольных сумм записывается только вместе с именами Joliet.</source>
        <translation>The checksum list is written only together with Joliet names.</translation>
    </message>
    <message>
        <source>Нет файлов для записи.</source>
        <translation>No files to write.</translation>
    </message>
    <message>
        <source>Диск не готов.</source>
        <translation>The disc is not ready.</translation>
    </message>
    <message>
        <source>ISO-файлы (*.iso)|*.iso</source>
        <translation>ISO files (*.iso)|*.iso</translation>
    </message>
    <message>
        <source>Укажите имя файла для записи</source>
        <translation>Choose the name of the file to write</translation>
    </message>
    <message>
        <source>Загрузочная сессия должна быть первой на диске.<byte value="xd"/>
Вставьте чистый диск.</source>
        <translation>A boot session must be the first on the disc.<byte value="xd"/>
Insert a blank disc.</translation>
    </message>
    <message>
        <source>Загрузочная сессия должна быть первой на диске.<byte value="xd"/>
Очистить этот диск?</source>
        <translation>A boot session must be the first on the disc.<byte value="xd"/>
Blank this disc?</translation>
    </message>
    <message>
        <source>Считывание дискеты...</source>
        <translation>Reading the floppy disk...</translation>
    </message>
    <message>
        <source>Файл загрузочного образа &quot;%1&quot; пуст: диск не будет загрузочным.</source>
        <translation>The boot image file &quot;%1&quot; is empty: the disc will not be bootable.</translation>
    </message>
    <message>
        <source>Файл проекта указывает загрузочный образ:
%1
Он будет записан на диск. Продолжить?</source>
        <translation>The project file names a boot image:
%1
It will be written to the disc. Continue?</translation>
    </message>
    <message>
        <source>Образ &quot;%1&quot; не является образом дискеты (1,2, 1,44 или 2,88 МБ) и не содержит главной загрузочной записи с одним разделом: он будет записан как загрузочный образ без эмуляции.</source>
        <translation>The image &quot;%1&quot; is not a floppy disk image (1.2, 1.44 or 2.88 MB) and holds no master boot record with one partition: it will be written as a no-emulation boot image.</translation>
    </message>
    <message>
        <source>Требуется </source>
        <translation>Needed: </translation>
    </message>
    <message>
        <source>. Очистить этот диск?</source>
        <translation>. Blank this disc?</translation>
    </message>
    <message>
        <source>Для записи проекта требуется </source>
        <translation>The project needs </translation>
    </message>
    <message>
        <source>На диске имеется всего </source>
        <translation>The disc has only </translation>
    </message>
    <message>
        <source>Запись CD на </source>
        <translation>Writing a CD on </translation>
    </message>
    <message>
        <source>Осталось: %1 с</source>
        <translation>Remaining: %1 s</translation>
    </message>
    <message>
        <source>Осталось: %1 мин</source>
        <translation>Remaining: %1 min</translation>
    </message>
    <message>
        <source>Чтение информации о сессии...</source>
        <translation>Reading the session information...</translation>
    </message>
    <message>
        <source>Файловая система сессии не прочитана</source>
        <translation>The file system of the session could not be read</translation>
    </message>
    <message>
        <source>Проверка содержимого</source>
        <translation>Content check</translation>
    </message>
    <message>
        <source> - ошибка чтения диска</source>
        <translation> - disc read error</translation>
    </message>
    <message>
        <source> - источник не прочитан: </source>
        <translation> - source not read: </translation>
    </message>
    <message>
        <source>Проверка содержимого успешно завершена: файлов %1</source>
        <translation>Content check completed successfully: %1 files</translation>
    </message>
    <message>
        <source>Проверка содержимого: не совпадает файлов %1 из %2</source>
        <translation>Content check: %1 of %2 files do not match</translation>
    </message>
    <message>
        <source>Отличается: </source>
        <translation>Differs: </translation>
    </message>
    <message>
        <source>Нет на диске: </source>
        <translation>Not on the disc: </translation>
    </message>
    <message>
        <source>Не прочитан: </source>
        <translation>Not read: </translation>
    </message>
    <message>
        <source>Проверка содержимого...</source>
        <translation>Checking the content...</translation>
    </message>
    <message>
        <source>В последней сессии диска нет списка контрольных сумм %1.</source>
        <translation>The last session of the disc has no checksum list %1.</translation>
    </message>
    <message>
        <source>Список контрольных сумм %1 слишком велик.</source>
        <translation>The checksum list %1 is too large.</translation>
    </message>
    <message>
        <source>Не удается прочитать список контрольных сумм %1.</source>
        <translation>Cannot read the checksum list %1.</translation>
    </message>
    <message>
        <source>Список контрольных сумм %1 повреждён: строка %2.</source>
        <translation>The checksum list %1 is damaged: line %2.</translation>
    </message>
    <message>
        <source>Ошибка при очистке диска</source>
        <translation>Error blanking the disc</translation>
    </message>
    <message>
        <source>Ошибка при очистке диска.</source>
        <translation>Error blanking the disc.</translation>
    </message>
    <message>
        <source>Диск очищен</source>
        <translation>Disc blanked</translation>
    </message>
    <message>
        <source>Диск не перезаписываемый.</source>
        <translation>The disc is not rewritable.</translation>
    </message>
    <message>
        <source>Запись успешно завершена</source>
        <translation>Writing completed successfully</translation>
    </message>
    <message>
        <source>Проверка - Corvana</source>
        <translation>Check - Corvana</translation>
    </message>
    <message>
        <source>Для записи ISO-образа необходим чистый диск.</source>
        <translation>Writing an ISO image needs a blank disc.</translation>
    </message>
    <message>
        <source>Выбрать ISO-образ диска</source>
        <translation>Choose an ISO disc image</translation>
    </message>
    <message>
        <source>Запись из &quot;</source>
        <translation>Writing from &quot;</translation>
    </message>
    <message>
        <source>Запись ISO-файна на %1</source>
        <translation>Writing the ISO file on %1</translation>
    </message>
    <message>
        <source>Создание ISO-образа диска</source>
        <translation>Making an ISO image of the disc</translation>
    </message>
    <message>
        <source>На диске имеется несколько сессий.<byte value="xd"/>
В ISO-файле может быть видна только первая из них.<byte value="xd"/>
Все равно продолжить создание образа?</source>
        <translation>The disc holds several sessions.<byte value="xd"/>
Only the first of them may be visible in the ISO file.<byte value="xd"/>
Make the image anyway?</translation>
    </message>
    <message>
        <source>Файлы ISO (*.iso)|*.iso</source>
        <translation>ISO files (*.iso)|*.iso</translation>
    </message>
    <message>
        <source>Создание образа остановлено</source>
        <translation>Making the image stopped</translation>
    </message>
    <message>
        <source>Создание ISO-образа диска...</source>
        <translation>Making an ISO image of the disc...</translation>
    </message>
    <message>
        <source>Создание образа прервано пользователем</source>
        <translation>Making the image cancelled by the user</translation>
    </message>
    <message>
        <source>Не удалось прочитать ни одного сектора диска.</source>
        <translation>Not a single sector of the disc could be read.</translation>
    </message>
    <message>
        <source>ISO-образ записан в файл: </source>
        <translation>ISO image written to the file: </translation>
    </message>
    <message>
        <source>Нечитаемых секторов: %1 из %2; в образе они заполнены нулями.</source>
        <translation>Unreadable sectors: %1 of %2; they are filled with zeros in the image.</translation>
    </message>
    <message>
        <source>Сектор: %1  Повторов: %2</source>
        <translation>Sector: %1  Retries: %2</translation>
    </message>
    <message>
        <source>Проверка остановлена пользователем</source>
        <translation>Check stopped by the user</translation>
    </message>
    <message>
        <source>Проверка успешно завершена.</source>
        <translation>Check completed successfully.</translation>
    </message>
    <message>
        <source>Ошибка чтения сектора %1</source>
        <translation>Error reading sector %1</translation>
    </message>
    <message>
        <source>Ошибка получения информации о сессии.</source>
        <translation>Error getting the session information.</translation>
    </message>
    <message>
        <source>Сессия </source>
        <translation>Session </translation>
    </message>
    <message>
        <source>устройство кончилось раньше</source>
        <translation>the device ended early</translation>
    </message>
    <message>
        <source>Не удается прочитать дискету %1: %2</source>
        <translation>Cannot read the floppy disk %1: %2</translation>
    </message>
    <message>
        <source>в первом секторе нет формата дискеты</source>
        <translation>the first sector holds no floppy disk format</translation>
    </message>
    <message>
        <source>цилиндр %1: %2</source>
        <translation>cylinder %1: %2</translation>
    </message>
    <message>
        <source>Быстрая очистка диска</source>
        <translation>Quick blanking of the disc</translation>
    </message>
    <message>
        <source>Полная очистка диска</source>
        <translation>Full blanking of the disc</translation>
    </message>
    <message>
        <source>Создание ISO-файла</source>
        <translation>Making an ISO file</translation>
    </message>
    <message>
        <source>Финализация - </source>
        <translation>Finalizing - </translation>
    </message>
    <message>
        <source>Привод занят: другая программа уже записывает на него диск.</source>
        <translation>The drive is busy: another program is already writing a disc in it.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; не является обычным файлом: на диск записывается только файл образа.</source>
        <translation>&quot;%1&quot; is not a regular file: only an image file is written to a disc.</translation>
    </message>
    <message>
        <source>Файл образа &quot;%1&quot; пуст.</source>
        <translation>The image file &quot;%1&quot; is empty.</translation>
    </message>
    <message>
        <source>Для записи образа требуется </source>
        <translation>The image needs </translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не содержит тома ISO 9660.<byte value="xd"/>
Все равно записать его на диск?</source>
        <translation>The file &quot;%1&quot; holds no ISO 9660 volume.<byte value="xd"/>
Write it to the disc anyway?</translation>
    </message>
    <message>
        <source>Размер образа не кратен 2048 байтам: последний сектор дополняется нулями.</source>
        <translation>The image size is not a multiple of 2048 bytes: the last sector is padded with zeros.</translation>
    </message>
    <message>
        <source>&apos;%1&apos; - символическая ссылка на &apos;%2&apos;.<byte value="xd"/>
Записать образ в &apos;%2&apos;?</source>
        <translation>&apos;%1&apos; is a symbolic link to &apos;%2&apos;.<byte value="xd"/>
Write the image into &apos;%2&apos;?</translation>
    </message>
    <message>
        <source>Не удается заменить файл &apos;%1&apos;: это не обычный файл.</source>
        <translation>Cannot replace the file &apos;%1&apos;: it is not a regular file.</translation>
    </message>
    <message>
        <source>Файл &apos;%1&apos; уже существует.<byte value="xd"/>
Заменить его?</source>
        <translation>The file &apos;%1&apos; already exists.<byte value="xd"/>
Replace it?</translation>
    </message>
    <message>
        <source>Не удается сохранить файл &apos;%1&apos;: %2</source>
        <translation>Cannot save the file &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>Не удается заменить файл &apos;%1&apos;: %2</source>
        <translation>Cannot replace the file &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>Сессия %1: </source>
        <translation>Session %1: </translation>
    </message>
    <message>
        <source>ещё %1</source>
        <translation>%1 more</translation>
    </message>
    <message>
        <source>На диске осталась незакрытая сессия %1 от прерванной записи.<byte value="xd"/>
Файлы, записанные после нее, не будут видны.<byte value="xd"/>
Закрыть эту сессию перед записью?</source>
        <translation>An interrupted write left session %1 of the disc open.<byte value="xd"/>
Files written after it will not be visible.<byte value="xd"/>
Close this session before writing?</translation>
    </message>
    <message>
        <source>Запись невозможна: на диске осталась незакрытая сессия %1.</source>
        <translation>Cannot write: session %1 of the disc is still open.</translation>
    </message>
    <message>
        <source>Закрытие сессии %1...</source>
        <translation>Closing session %1...</translation>
    </message>
    <message>
        <source>Список контрольных сумм не поддерживается</source>
        <translation>The checksum list is not supported</translation>
    </message>
    <message>
        <source>Дерево Joliet не читается: прочитаны имена ISO 9660</source>
        <translation>The Joliet tree cannot be read: ISO 9660 names were read</translation>
    </message>
    <message>
        <source>Не прочитано секторов каталогов</source>
        <translation>Directory sectors not read</translation>
    </message>
    <message>
        <source>Папок глубже предела вложенности</source>
        <translation>Folders deeper than the nesting limit</translation>
    </message>
    <message>
        <source>Папок, ссылающихся на уже прочитанную папку</source>
        <translation>Folders that refer to a folder already read</translation>
    </message>
    <message>
        <source>Повреждённых записей каталогов</source>
        <translation>Damaged directory records</translation>
    </message>
    <message>
        <source>Слишком длинных имён</source>
        <translation>Names too long</translation>
    </message>
    <message>
        <source>Совпадающих имён в одной папке</source>
        <translation>Same names in one folder</translation>
    </message>
    <message>
        <source>Недопустимых имён</source>
        <translation>Invalid names</translation>
    </message>
    <message>
        <source>Пропущено сверх предела файлов и папок</source>
        <translation>Skipped beyond the limit of files and folders</translation>
    </message>
    <message>
        <source>Файлов, выходящих за конец диска</source>
        <translation>Files that reach past the end of the disc</translation>
    </message>
    <message>
        <source>Чтение каталогов остановлено: слишком много секторов каталогов</source>
        <translation>Reading the directories stopped: too many directory sectors</translation>
    </message>
    <message>
        <source>Чтение прервано</source>
        <translation>Reading cancelled</translation>
    </message>
    <message>
        <source>сессию</source>
        <translation>session</translation>
    </message>
    <message>
        <source>файл</source>
        <translation>file</translation>
    </message>
    <message>
        <source>папку</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>Извлечь </source>
        <translation>Extract </translation>
    </message>
    <message>
        <source>Готово</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Сессия</source>
        <translation>Session</translation>
    </message>
    <message>
        <source>Извлечение файла %1 в %2</source>
        <translation>Extracting the file %1 to %2</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; уже существует.
Заменить?</source>
        <translation>The file &quot;%1&quot; already exists.
Replace it?</translation>
    </message>
    <message>
        <source>Извлечение файла:  </source>
        <translation>Extracting the file:  </translation>
    </message>
    <message>
        <source> - прочитан не полностью, сохранён с нулями вместо нечитаемых секторов</source>
        <translation> - not read completely, saved with zeros in place of the unreadable sectors</translation>
    </message>
    <message>
        <source>Ошибки при извлечении файлов:
</source>
        <translation>Errors while extracting files:
</translation>
    </message>
    <message>
        <source>Сессия прочитана не полностью, не извлечено:
</source>
        <translation>The session was not read completely; not extracted:
</translation>
    </message>
    <message>
        <source>Извлеченено файлов: </source>
        <translation>Files extracted: </translation>
    </message>
    <message>
        <source>Укажите папку для извлечения файлов</source>
        <translation>Choose the folder to extract the files into</translation>
    </message>
    <message>
        <source>имя не в кодировке UTF-8</source>
        <translation>name not in UTF-8</translation>
    </message>
    <message>
        <source>нет доступа для чтения</source>
        <translation>no read access</translation>
    </message>
    <message>
        <source>слишком длинное имя</source>
        <translation>name too long</translation>
    </message>
    <message>
        <source>превышено максимальное количество файлов - %1</source>
        <translation>maximum number of files exceeded - %1</translation>
    </message>
    <message>
        <source>превышено максимальное количество каталогов - %1</source>
        <translation>maximum number of folders exceeded - %1</translation>
    </message>
    <message>
        <source>имя уже есть в этой папке</source>
        <translation>the name is already in this folder</translation>
    </message>
    <message>
        <source>сектор каталога не читается с диска</source>
        <translation>a directory sector cannot be read from the disc</translation>
    </message>
    <message>
        <source>папка глубже предела вложенности</source>
        <translation>folder deeper than the nesting limit</translation>
    </message>
    <message>
        <source>папка ссылается на уже прочитанную папку</source>
        <translation>folder refers to a folder already read</translation>
    </message>
    <message>
        <source>повреждённая запись каталога</source>
        <translation>damaged directory record</translation>
    </message>
    <message>
        <source>недопустимое имя</source>
        <translation>invalid name</translation>
    </message>
    <message>
        <source>данные файла выходят за конец диска</source>
        <translation>the file data reach past the end of the disc</translation>
    </message>
    <message>
        <source>чтение каталогов остановлено: слишком много секторов каталогов</source>
        <translation>reading the directories stopped: too many directory sectors</translation>
    </message>
    <message>
        <source>дерево Joliet не читается: файлы сессии войдут с именами ISO 9660</source>
        <translation>the Joliet tree cannot be read: the files of the session come in with ISO 9660 names</translation>
    </message>
    <message>
        <source>файл не найден</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>файл системной файловой системы (/proc, /sys): его размер не соответствует содержимому</source>
        <translation>file of a system file system (/proc, /sys): its size does not match its content</translation>
    </message>
    <message>
        <source>... и ещё %1</source>
        <translation>... and %1 more</translation>
    </message>
    <message>
        <source>Последняя сессия диска прочитана не полностью: не войдут в новую сессию - %1.<byte value="xd"/>
Записать без них?</source>
        <translation>The last session of the disc was not read completely: left out of the new session - %1.<byte value="xd"/>
Write without them?</translation>
    </message>
    <message>
        <source>Не все файлы и папки проекта могут быть записаны: не войдут в запись - %1.<byte value="xd"/>
Записать без них?</source>
        <translation>Not every file and folder of the project can be written: left out of the write - %1.<byte value="xd"/>
Write without them?</translation>
    </message>
    <message>
        <source>Не добавлены в проект:
</source>
        <translation>Not added to the project:
</translation>
    </message>
    <message>
        <source>Все файлы (*.*)|*</source>
        <translation>All files (*.*)|*</translation>
    </message>
    <message>
        <source>Добавить файлы в проект</source>
        <translation>Add files to the project</translation>
    </message>
    <message>
        <source>Укажите папку для добавления в проект</source>
        <translation>Choose a folder to add to the project</translation>
    </message>
    <message>
        <source>Новая папка</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>Очистить весь проект?</source>
        <translation>Clear the whole project?</translation>
    </message>
    <message>
        <source>Недопустимое имя </source>
        <translation>Invalid name of the </translation>
    </message>
    <message>
        <source>папки</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>Имя </source>
        <translation>The name </translation>
    </message>
    <message>
        <source> уже существует.</source>
        <translation> already exists.</translation>
    </message>
    <message>
        <source>Файлы проекта (*.cvp)|*.cvp</source>
        <translation>Project files (*.cvp)|*.cvp</translation>
    </message>
    <message>
        <source>Не удается записать файл &quot;%1&quot;.
%2</source>
        <translation>Cannot write the file &quot;%1&quot;.
%2</translation>
    </message>
    <message>
        <source>Не удается открыть файл &quot;%1&quot;.
%2</source>
        <translation>Cannot open the file &quot;%1&quot;.
%2</translation>
    </message>
    <message>
        <source>Не удается открыть файл &quot;%1&quot;.
Это не обычный файл.</source>
        <translation>Cannot open the file &quot;%1&quot;.
It is not a regular file.</translation>
    </message>
    <message>
        <source>Ошибка чтения файла &quot;%1&quot;.
%2</source>
        <translation>Error reading the file &quot;%1&quot;.
%2</translation>
    </message>
    <message>
        <source>Пропущено файлов: </source>
        <translation>Files skipped: </translation>
    </message>
    <message>
        <source>.
Возможно они были удалены или перемещены.</source>
        <translation>.
They may have been deleted or moved.</translation>
    </message>
    <message>
        <source>Проект прочитан не полностью: </source>
        <translation>The project was not read completely: </translation>
    </message>
    <message>
        <source>Сохранение проекта</source>
        <translation>Save the project</translation>
    </message>
    <message>
        <source>Открытие проекта</source>
        <translation>Open a project</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; не является проектом Corvana.</source>
        <translation>The file &quot;%1&quot; is not a Corvana project.</translation>
    </message>
    <message>
        <source> байт</source>
        <translation> bytes</translation>
    </message>
    <message>
        <source> KБ</source>
        <translation> KB</translation>
    </message>
    <message>
        <source> MБ</source>
        <translation> MB</translation>
    </message>
    <message>
        <source>Свободно на диске</source>
        <translation>Free on the disc</translation>
    </message>
    <message>
        <source>Переполнение диска</source>
        <translation>Disc overflow</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Corvana
версия </source>
        <translation>Corvana
version </translation>
    </message>
    <message>
        <source>Запись дисков CD и DVD: проекты, ISO-образы,
мультисессионные и загрузочные диски.</source>
        <translation>Writing CD and DVD discs: projects, ISO images,
multisession and bootable discs.</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;Сайт программы&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;Program website&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Прервать добавление (Esc)</source>
        <translation>Stop adding (Esc)</translation>
    </message>
    <message>
        <source>Добавление в проект: папок %1, файлов %2... (Esc - отмена)</source>
        <translation>Adding to the project: %1 folders, %2 files... (Esc - cancel)</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Метка тома:</source>
        <translation>Volume label:</translation>
    </message>
    <message>
        <source>Скорость записи:</source>
        <translation>Write speed:</translation>
    </message>
    <message>
        <source>Калибровка лазера перед записью (OPC)</source>
        <translation>Calibrate the laser before writing (OPC)</translation>
    </message>
    <message>
        <source>Проверить диск после записи</source>
        <translation>Check the disc after writing</translation>
    </message>
    <message>
        <source>Сравнить файлы на диске с исходными после записи</source>
        <translation>Compare the files on the disc with the originals after writing</translation>
    </message>
    <message>
        <source>Записать список контрольных сумм (SHA256SUMS)</source>
        <translation>Write a checksum list (SHA256SUMS)</translation>
    </message>
    <message>
        <source>Продолжить диск (добавить к последней сессии)</source>
        <translation>Continue the disc (add to the last session)</translation>
    </message>
    <message>
        <source>Новая сессия (только проект)</source>
        <translation>New session (the project only)</translation>
    </message>
    <message>
        <source>Записать в ISO-файл</source>
        <translation>Write into an ISO file</translation>
    </message>
    <message>
        <source>Дополнительно &gt;&gt;</source>
        <translation>More &gt;&gt;</translation>
    </message>
    <message>
        <source>&lt;&lt; Дополнительно</source>
        <translation>&lt;&lt; More</translation>
    </message>
    <message>
        <source>Закрыть диск (дальнейшая запись невозможна)</source>
        <translation>Close the disc (no further writing possible)</translation>
    </message>
    <message>
        <source>Только имена ISO 9660 (без Joliet)</source>
        <translation>ISO 9660 names only (no Joliet)</translation>
    </message>
    <message>
        <source>Rock Ridge (имена, права, даты и ссылки для Linux)</source>
        <translation>Rock Ridge (names, permissions, dates and links for Linux)</translation>
    </message>
    <message>
        <source>Владелец root, чтение для всех (не как на диске)</source>
        <translation>Owner root, readable by all (not as on the disk)</translation>
    </message>
    <message>
        <source>Символьные ссылки как ссылки (не копировать то, на что они указывают)</source>
        <translation>Symbolic links as links (do not copy what they point to)</translation>
    </message>
    <message>
        <source>Тестовая запись (лазер не включается)</source>
        <translation>Test write (the laser stays off)</translation>
    </message>
    <message>
        <source>Резервные области BD-R (проверка при записи, скорость вдвое ниже)</source>
        <translation>BD-R spare areas (checked while writing, at half the speed)</translation>
    </message>
    <message>
        <source>Загрузочный диск</source>
        <translation>Bootable disc</translation>
    </message>
    <message>
        <source>Образ с дискеты</source>
        <translation>Image from a floppy disk</translation>
    </message>
    <message>
        <source>Образ из файла:</source>
        <translation>Image from a file:</translation>
    </message>
    <message>
        <source>Выбрать загрузочный образ</source>
        <translation>Choose a boot image</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>MБ</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>Папок:</source>
        <translation>Folders:</translation>
    </message>
    <message>
        <source>Файлов:</source>
        <translation>Files:</translation>
    </message>
    <message>
        <source>Размер:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>Диск:</source>
        <translation>Disc:</translation>
    </message>
    <message>
        <source>Данные на диске</source>
        <translation>Data on the disc</translation>
    </message>
    <message>
        <source>Проект</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>Свойства: </source>
        <translation>Properties: </translation>
    </message>
    <message>
        <source>Имя:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Папка:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>Файл не найден.</source>
        <translation>File not found.</translation>
    </message>
    <message>
        <source>Тип:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source> байт)</source>
        <translation> bytes)</translation>
    </message>
    <message>
        <source>Изменён:</source>
        <translation>Modified:</translation>
    </message>
    <message>
        <source>Доступ:</source>
        <translation>Accessed:</translation>
    </message>
    <message>
        <source>Ссылка на:</source>
        <translation>Link to:</translation>
    </message>
    <message>
        <source>Файлы (*.img; *.ima; *.bin; *.bif)|*.img;*.ima;*.bin;*.bif|Все файлы (*.*)|*</source>
        <translation>Files (*.img; *.ima; *.bin; *.bif)|*.img;*.ima;*.bin;*.bif|All files (*.*)|*</translation>
    </message>
    <message>
        <source>Имя диска</source>
        <translation>Disc name</translation>
    </message>
    <message>
        <source>Открыть проект...</source>
        <translation>Open project...</translation>
    </message>
    <message>
        <source>Сохранить проект...</source>
        <translation>Save project...</translation>
    </message>
    <message>
        <source>Добавить файлы...</source>
        <translation>Add files...</translation>
    </message>
    <message>
        <source>Добавить папку...</source>
        <translation>Add folder...</translation>
    </message>
    <message>
        <source>Создать папку</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Изменить имя диска</source>
        <translation>Change the disc name</translation>
    </message>
    <message>
        <source>Удалить из проекта</source>
        <translation>Remove from the project</translation>
    </message>
    <message>
        <source>Очистить проект</source>
        <translation>Clear the project</translation>
    </message>
    <message>
        <source>Развернуть всё</source>
        <translation>Expand all</translation>
    </message>
    <message>
        <source>Свернуть всё</source>
        <translation>Collapse all</translation>
    </message>
    <message>
        <source>Сделать именем диска</source>
        <translation>Make it the disc name</translation>
    </message>
    <message>
        <source>Свойства...</source>
        <translation>Properties...</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Записать проект...</source>
        <translation>Write the project...</translation>
    </message>
    <message>
        <source>Записать ISO-образ на диск...</source>
        <translation>Write an ISO image to a disc...</translation>
    </message>
    <message>
        <source>Сохранить диск в ISO-образ...</source>
        <translation>Save the disc as an ISO image...</translation>
    </message>
    <message>
        <source>Очистить диск...</source>
        <translation>Blank the disc...</translation>
    </message>
    <message>
        <source>Информация о диске...</source>
        <translation>Disc information...</translation>
    </message>
    <message>
        <source>Извлечь / загрузить диск</source>
        <translation>Eject / load the disc</translation>
    </message>
    <message>
        <source>Перечитать диск</source>
        <translation>Read the disc again</translation>
    </message>
    <message>
        <source>Показывать содержимое диска</source>
        <translation>Show the disc content</translation>
    </message>
    <message>
        <source>Извлекать диск после записи</source>
        <translation>Eject the disc after writing</translation>
    </message>
    <message>
        <source>Проверять диск после записи</source>
        <translation>Check the disc after writing</translation>
    </message>
    <message>
        <source>Настройки...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>О программе...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>&amp;Проект</source>
        <translation>&amp;Project</translation>
    </message>
    <message>
        <source>П&amp;равка</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>&amp;Диск</source>
        <translation>&amp;Disc</translation>
    </message>
    <message>
        <source>Привод</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>&amp;Сервис</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>Команды</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>Изменить путь к программе Corvana<byte value="xd"/>
в меню проводника &quot;Отправить&quot;?</source>
        <translation>Change the path of the Corvana program<byte value="xd"/>
in the file manager&apos;s &quot;Send to&quot; menu?</translation>
    </message>
    <message>
        <source>Не найдены и не добавлены в проект:</source>
        <translation>Not found and not added to the project:</translation>
    </message>
    <message>
        <source>
... и ещё %1</source>
        <translation>
... and %1 more</translation>
    </message>
    <message>
        <source>Добавление отменено: проект не изменён</source>
        <translation>Adding cancelled: the project is unchanged</translation>
    </message>
    <message>
        <source>Выполняется операция с диском. Прервать её и закрыть программу?</source>
        <translation>A disc operation is running. Stop it and close the program?</translation>
    </message>
    <message>
        <source>Остановка...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>Финализация диска. Подождите, это может занять несколько минут...</source>
        <translation>Finalizing the disc. Please wait, this may take several minutes...</translation>
    </message>
    <message>
        <source>Буфер:</source>
        <translation>Buffer:</translation>
    </message>
    <message>
        <source>%1 / %2 МБ</source>
        <translation>%1 / %2 MB</translation>
    </message>
    <message>
        <source>Записать на диск</source>
        <translation>Write to a disc</translation>
    </message>
    <message>
        <source>Информация о диске</source>
        <translation>Disc information</translation>
    </message>
    <message>
        <source>Диск</source>
        <translation>Disc</translation>
    </message>
    <message>
        <source>Тип диска:</source>
        <translation>Disc type:</translation>
    </message>
    <message>
        <source>Ёмкость:</source>
        <translation>Capacity:</translation>
    </message>
    <message>
        <source>Свободно:</source>
        <translation>Free:</translation>
    </message>
    <message>
        <source>Том:</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>Набор томов:</source>
        <translation>Volume set:</translation>
    </message>
    <message>
        <source>Дата создания:</source>
        <translation>Created:</translation>
    </message>
    <message>
        <source>Подготовил:</source>
        <translation>Prepared by:</translation>
    </message>
    <message>
        <source>Издатель:</source>
        <translation>Publisher:</translation>
    </message>
    <message>
        <source>Приложение:</source>
        <translation>Application:</translation>
    </message>
    <message>
        <source>Авторские права:</source>
        <translation>Copyright:</translation>
    </message>
    <message>
        <source>Извлечь...</source>
        <translation>Extract...</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Чтение информации о диске...</source>
        <translation>Reading the disc information...</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Сведения о диске</source>
        <translation>Disc details</translation>
    </message>
    <message>
        <source>Файл авторских прав:</source>
        <translation>Copyright file:</translation>
    </message>
    <message>
        <source>Повторов чтения сектора:</source>
        <translation>Sector read retries:</translation>
    </message>
    <message>
        <source>Добавить Corvana в меню &quot;Отправить&quot; файлового менеджера</source>
        <translation>Add Corvana to the file manager&apos;s &quot;Send to&quot; menu</translation>
    </message>
    <message>
        <source>Нет папки, закрытой от других пользователей, для связи с запущенной программой: </source>
        <translation>No folder closed to other users for talking to the running program: </translation>
    </message>
    <message>
        <source>Не удалось проверить, запущена ли программа: </source>
        <translation>Could not check whether the program is running: </translation>
    </message>
    <message>
        <source>Сокет запущенной программы принадлежит другому пользователю: </source>
        <translation>The socket of the running program belongs to another user: </translation>
    </message>
    <message>
        <source>Слишком длинный список файлов для передачи запущенной программе.</source>
        <translation>The list of files is too long to hand to the running program.</translation>
    </message>
    <message>
        <source>Запущенная программа не ответила.</source>
        <translation>The running program did not answer.</translation>
    </message>
    <message>
        <source>Запущенная программа отклонила переданные файлы.</source>
        <translation>The running program refused the files handed to it.</translation>
    </message>
    <message>
        <source>Скорость:</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source>Быстрая очистка</source>
        <translation>Quick blanking</translation>
    </message>
    <message>
        <source>Полная очистка</source>
        <translation>Full blanking</translation>
    </message>
    <message>
        <source>Корневой каталог ISO 9660 сессии %1 не читается: читается дерево Joliet, права доступа, времена и ссылки файлов теряются</source>
        <translation>The ISO 9660 root directory of session %1 cannot be read: reading the Joliet tree, the files&apos; permissions, times and links are lost</translation>
    </message>
    <message>
        <source>Дерево ISO 9660 не читается: прочитаны имена Joliet, без прав доступа, времён и ссылок</source>
        <translation>The ISO 9660 tree cannot be read: Joliet names were read, without permissions, times and links</translation>
    </message>
    <message>
        <source>дерево ISO 9660 не читается: файлы сессии войдут с именами Joliet, без прав доступа, времён и ссылок</source>
        <translation>the ISO 9660 tree cannot be read: the files of the session come in with Joliet names, without permissions, times and links</translation>
    </message>
</context>
</TS>
